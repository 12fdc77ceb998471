/*
 * Implements stored items and their storage. Names are kept unique within a collection by
 * comparing them through FoldRegName. FileName and FileSize are writable only while the owning
 * storage's loading flag is set. An item's data serializes to a length-prefixed property.
 * TqvStorage sums the sizes of its items and adds items read from Qt resource files, raising the
 * loading flag just long enough to record each file's name and size.
 */
#include "foundation/forms/qvStorage.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "platform/Registry.h"

namespace {

std::string FormatRatio(std::int64_t size, std::int64_t original) {
  // This avoids dividing by zero. Otherwise, with size 50 and original 200, %f gives "25.000000%".
  if (original == 0) return "100%";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f%%", static_cast<double>(size) / static_cast<double>(original) * 100.0);
  return buf;
}

bool SameName(const std::string& a, const std::string& b) { return FoldRegName(a) == FoldRegName(b); }

}  // namespace

bool TqvStoredItem::SetName(const std::string& Name, std::string* Error) {
  if (collection_) {
    for (int i = 0; i < collection_->Count(); ++i) {
      const TqvStoredItem& other = (*collection_)[i];
      // Skipping the item itself lets an item be renamed to its own name in another letter case.
      if (&other != this && SameName(other.name_, Name)) {
        if (Error) *Error = "Duplicated stored item name";
        return false;
      }
    }
  }
  name_ = Name;
  return true;
}

bool TqvStoredItem::SetFileName(const std::string& Name) {
  // An item with no collection, or a collection with no owner, refuses, as it does outside
  // loading.
  if (!collection_ || !collection_->Owner() || !collection_->Owner()->Loading()) return false;
  fileName_ = Name;
  return true;
}

bool TqvStoredItem::SetFileSize(std::int64_t Size) {
  if (!collection_ || !collection_->Owner() || !collection_->Owner()->Loading()) return false;
  fileSize_ = Size;
  return true;
}

std::string TqvStoredItem::Ratio() const { return FormatRatio(Size(), fileSize_); }

// Name, FileName, FileSize and Compression are not copied, so the copy's name stays unique.
void TqvStoredItem::Assign(const TqvStoredItem& Source) {
  Tag = Source.Tag;
  data_ = Source.data_;
}

std::optional<std::string> TqvStoredItem::StoredItemProperty() const {
  if (data_.empty()) return std::nullopt;
  std::uint32_t n = static_cast<std::uint32_t>(data_.size());
  std::string out;
  out.reserve(4 + data_.size());
  // Example: 5 bytes of data give the prefix bytes 05 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out += data_;
  return out;
}

bool TqvStoredItem::ReadStoredItemProperty(const std::string& Property) {
  if (Property.size() < 4) return false;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(Property[i])) << (8 * i);
  // The length must match exactly. A bare 4-byte prefix of zeros is accepted and empties the data.
  if (Property.size() - 4 != n) return false;
  data_ = Property.substr(4);
  return true;
}

TqvStoredItem& TqvStoredItems::Add() {
  int n = 1;
  while (IndexOf("qvStoredItem" + std::to_string(n)) >= 0) ++n;
  items_.push_back(std::make_unique<TqvStoredItem>(this));
  // The name is set directly because the loop above already guarantees it is free.
  items_.back()->name_ = "qvStoredItem" + std::to_string(n);
  return *items_.back();
}

void TqvStoredItems::Delete(int Index) {
  // An index outside the items is ignored. The erased item is freed, while the other items stay at
  // their addresses because each is held through its own pointer.
  if (Index >= 0 && Index < Count()) items_.erase(items_.begin() + Index);
}

int TqvStoredItems::IndexOf(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameName(items_[i]->name_, Name)) return i;
  return -1;
}

std::string TqvStorage::Version() const {
  const unsigned version = 256;
  return std::to_string(version >> 8) + "." + std::to_string(version & 0xFF);
}

std::int64_t TqvStorage::Size() const {
  std::int64_t total = 0;
  for (int i = 0; i < StoredItems.Count(); ++i) total += StoredItems[i].Size();
  return total;
}

std::int64_t TqvStorage::OriginalSize() const {
  std::int64_t total = 0;
  for (int i = 0; i < StoredItems.Count(); ++i) total += StoredItems[i].FileSize();
  return total;
}

std::string TqvStorage::Ratio() const { return FormatRatio(Size(), OriginalSize()); }

TqvStoredItem* TqvStorage::StoredItem(int Index) {
  if (Index < 0 || Index >= StoredItems.Count()) return nullptr;
  return &StoredItems[Index];
}

bool TqvStorage::AddResource(const std::string& Name, const std::string& ResourcePath) {
  // A taken name returns false before the resource is even opened.
  if (StoredItems.IndexOf(Name) >= 0) return false;
  QFile file(QString::fromStdString(ResourcePath));
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray bytes = file.readAll();
  TqvStoredItem& item = StoredItems.Add();
  item.SetName(Name);
  bool wasLoading = loading_;
  // The previous flag is restored, so a call made between BeginLoading and EndLoading does not end
  // the load early.
  loading_ = true;
  item.SetFileName(QFileInfo(file.fileName()).fileName().toStdString());
  // FileSize is the size of the data stored, so this item's Ratio reads 100.000000%.
  item.SetFileSize(bytes.size());
  loading_ = wasLoading;
  item.SetData(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  return true;
}
