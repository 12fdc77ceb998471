#pragma once

// TqvStorage: a store of named files that travel inside the program. The
// files themselves are Qt resources compiled into the program; a storage
// holds a copy of each in a TqvStoredItem. The help-topic table of every
// program's windows lives in one (see ShowHelp.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TqvStorage;
class TqvStoredItems;

class TqvStoredItem {
 public:
  explicit TqvStoredItem(TqvStoredItems* Collection) : collection_(Collection) {}

  const std::string& Name() const { return name_; }
  // Renames the item. False (and the name unchanged) when another item of
  // the collection has this name in any letter case; Error then gets
  // "Duplicated stored item name".
  bool SetName(const std::string& Name, std::string* Error = nullptr);

  // The original file's name and size; settable only while the storage is
  // being loaded (false otherwise).
  const std::string& FileName() const { return fileName_; }
  std::int64_t FileSize() const { return fileSize_; }
  bool SetFileName(const std::string& Name);
  bool SetFileSize(std::int64_t Size);

  // The item's data.
  const std::string& Stream() const { return data_; }
  void SetData(std::string Data) { data_ = std::move(Data); }
  std::int64_t Size() const { return static_cast<std::int64_t>(data_.size()); }
  // Size / FileSize × 100 as "%f%%", or "100%" when FileSize is 0.
  std::string Ratio() const;

  int Compression = 0;
  int Tag = 0;

  // Copies Tag and the data of another item.
  void Assign(const TqvStoredItem& Source);

  // The item's data as a stored property: a 32-bit little-endian byte count
  // followed by the bytes; nothing (no property) when the item has no data.
  std::optional<std::string> StoredItemProperty() const;
  // Reads such a property back. False (the data unchanged) when it is
  // shorter than its count says or longer.
  bool ReadStoredItemProperty(const std::string& Property);

 private:
  friend class TqvStoredItems;
  TqvStoredItems* collection_;
  std::string name_;
  std::string fileName_;
  std::int64_t fileSize_ = 0;
  std::string data_;
};

class TqvStoredItems {
 public:
  explicit TqvStoredItems(TqvStorage* Owner) : owner_(Owner) {}
  // A new item named "qvStoredItem" + the smallest number from 1 that no
  // other item has in its name (in any letter case).
  TqvStoredItem& Add();
  int Count() const { return static_cast<int>(items_.size()); }
  TqvStoredItem& operator[](int Index) { return *items_[Index]; }
  const TqvStoredItem& operator[](int Index) const { return *items_[Index]; }
  void Delete(int Index);
  // The index of the item with this name (any letter case), or -1.
  int IndexOf(const std::string& Name) const;
  TqvStorage* Owner() const { return owner_; }

 private:
  TqvStorage* owner_;
  std::vector<std::unique_ptr<TqvStoredItem>> items_;
};

class TqvStorage {
 public:
  TqvStorage() : StoredItems(this) {}
  TqvStorage(const TqvStorage&) = delete;
  TqvStorage& operator=(const TqvStorage&) = delete;

  TqvStoredItems StoredItems;

  // "1.0": the high and low byte of the version word 256.
  std::string Version() const;
  // The sum of the items' data sizes, and of their original file sizes.
  std::int64_t Size() const;
  std::int64_t OriginalSize() const;
  // Size / OriginalSize × 100 as "%f%%", or "100%" when OriginalSize is 0.
  std::string Ratio() const;

  // The item at Index, or nullptr when Index is outside the items.
  TqvStoredItem* StoredItem(int Index);

  // Adds an item holding the Qt resource `ResourcePath` (":/..."), named
  // Name, with the resource's file name and size as FileName and FileSize.
  // False when the resource does not exist or the name is taken.
  bool AddResource(const std::string& Name, const std::string& ResourcePath);

  // True while the storage is being loaded (FileName and FileSize may then
  // be set).
  bool Loading() const { return loading_; }
  void BeginLoading() { loading_ = true; }
  void EndLoading() { loading_ = false; }

 private:
  bool loading_ = false;
};
