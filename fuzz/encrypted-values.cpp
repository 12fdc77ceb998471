// The decoders of enciphered values against what they promise: a stored
// settings value, a logon password block and a profile file password read
// back as they were written, whatever the bytes and the key; a decoder
// given any bytes either refuses them or gives a value that encodes and
// decodes to itself, never reading past what it was given.

#include <memory>
#include <string>

#include "foundation/settings/BlockCiphers.h"
#include "foundation/settings/EncryptedRegistry.h"
#include "foundation/host/Orvadene1.h"
#include "fuzz/FuzzSupport.h"
#include "export/ProfileStore.h"

namespace {

void CheckStoredValue(TFuzzInput& In) {
  const std::string key = In.Bytes(8 + In.Number(48));
  std::string error;
  std::unique_ptr<TBlockCipher> cipher = TBlowfishCipher::CreateStored(key, &error);
  if (!cipher) {
    Require(key.size() < 8 && !error.empty(), "a key of 8 to 56 bytes is taken");
    return;
  }
  const int type = In.Flag() ? kEncryptedText : kEncryptedBinary;
  const std::string data = In.Text(300);
  const std::string stored = EncodeEncryptedValue(*cipher, type, data);
  Require(HasEncryptedLayout(stored), "a stored value has the layout");
  int backType = 0;
  std::string back;
  Require(DecodeEncryptedValue(*cipher, stored, backType, back) && backType == type && back == data,
          "a stored value reads back");

  // Any bytes: refused, or a value that stores and reads back the same.
  const std::string any = In.Rest();
  if (DecodeEncryptedValue(*cipher, any, backType, back, &error)) {
    Require(back.size() <= any.size(), "a value is no longer than its stored bytes");
    std::string again;
    int againType = 0;
    Require(DecodeEncryptedValue(*cipher, EncodeEncryptedValue(*cipher, backType, back), againType, again) &&
                againType == backType && again == back,
            "a decoded value stores again");
  } else {
    Require(!error.empty(), "a refused value says why");
  }
}

void CheckPasswordBlock(TFuzzInput& In) {
  const std::string key = In.Bytes(16);
  const std::string password = In.Text(270);
  const std::string block = EncipherPasswordBlock(password, key);
  std::string back;
  if (password.size() > kMaxPasswordLength || key.size() < 8) {
    Require(block.empty(), "a password too long or a short key gives no block");
    return;
  }
  Require(block.size() == kPasswordBlockSize, "a password block is 264 bytes");
  Require(DecipherPasswordBlock(block, key, back) && back == password, "a password block reads back");
  const std::string any = In.Bytes(kPasswordBlockSize);
  if (DecipherPasswordBlock(any, key, back)) {
    Require(any.size() == kPasswordBlockSize && back.size() <= kMaxPasswordLength, "a block holds its password");
    std::string again;
    Require(DecipherPasswordBlock(EncipherPasswordBlock(back, key), key, again) && again == back,
            "a deciphered password enciphers again");
  }
}

void CheckProfilePassword(TFuzzInput& In) {
  const std::string password = In.Text(100);
  Require(DecipherProfilePassword(EncipherProfilePassword(password)) == password, "a profile password reads back");
  const std::string any = In.Rest();
  if (const auto back = DecipherProfilePassword(any))
    Require(DecipherProfilePassword(EncipherProfilePassword(*back)) == *back, "a deciphered password stores again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzFolder();
  TFuzzInput in(Data, Size);
  switch (in.Byte() % 3) {
    case 0: CheckStoredValue(in); break;
    case 1: CheckPasswordBlock(in); break;
    default: CheckProfilePassword(in); break;
  }
  return 0;
}
