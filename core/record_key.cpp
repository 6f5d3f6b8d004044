/*
 * Loads or makes the user's key and uses it through libsodium to seal records and mark them
 * committed. LoadRecordKey only reads, while LoadOrCreateRecordKey falls back to a fresh random
 * key stored through CreateSecretFile. A Sealer is built with the key, fed with Add and ended by
 * one Finish; CommitTag runs a second one over the finished seal.
 */
#include "core/record_key.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/secret_file.h"

namespace qrv::core {
namespace {

static_assert(kRecordKeySize == crypto_auth_hmacsha512256_KEYBYTES);
static_assert(kSealSize == crypto_auth_hmacsha512256_BYTES);
// The header holds the hash state as 512 raw bytes and so needs no sodium.h; this check ensures
// that the real state fits.
static_assert(sizeof(crypto_auth_hmacsha512256_state) <= 512);

void StartSodium() {
    // sodium_init returns 1 when the library is already running, so every Sealer can call this
    // again.
    if (::sodium_init() < 0) {
        throw platform::Error("The cryptography library cannot start");
    }
}

constexpr unsigned char kCommitLabel[] = "qrv rollback record committed";

std::string KeyPathOrThrow() {
    std::string path = RecordKeyPath();
    if (path.empty()) {
        throw platform::Error(
            "Cannot open file \"~/.config/qrv-editor/rollback.key\". No home folder is set");
    }
    return path;
}

RecordKey ToKey(const std::vector<unsigned char>& bytes) {
    RecordKey key{};
    // Copies a fixed count, so the vector must hold at least kRecordKeySize bytes.
    std::memcpy(key.data(), bytes.data(), key.size());
    return key;
}

}  // namespace

std::string RecordKeyPath() {
    const std::string folder = platform::UserConfigFolder();
    return folder.empty() ? std::string() : folder + "/rollback.key";
}

std::optional<RecordKey> LoadRecordKey() {
    const std::string path = KeyPathOrThrow();
    if (auto bytes = platform::ReadSecretFile(path, kRecordKeySize)) {
        return ToKey(*bytes);
    }
    return std::nullopt;
}

RecordKey LoadOrCreateRecordKey() {
    if (auto key = LoadRecordKey()) {
        return *key;
    }
    StartSodium();
    std::vector<unsigned char> fresh(kRecordKeySize);
    ::crypto_auth_hmacsha512256_keygen(fresh.data());
    const RecordKey key = ToKey(platform::CreateSecretFile(KeyPathOrThrow(), fresh));
    ::sodium_memzero(fresh.data(), fresh.size());
    return key;
}

Sealer::Sealer(const RecordKey& key) {
    StartSodium();
    ::crypto_auth_hmacsha512256_init(reinterpret_cast<crypto_auth_hmacsha512256_state*>(state_),
                                     key.data(), key.size());
}

void Sealer::Add(const unsigned char* bytes, std::size_t count) {
    ::crypto_auth_hmacsha512256_update(reinterpret_cast<crypto_auth_hmacsha512256_state*>(state_),
                                       bytes, count);
}

SealBytes Sealer::Finish() {
    SealBytes seal{};
    ::crypto_auth_hmacsha512256_final(reinterpret_cast<crypto_auth_hmacsha512256_state*>(state_),
                                      seal.data());
    return seal;
}

SealBytes CommitTag(const RecordKey& key, const SealBytes& seal) {
    Sealer tag(key);
    // sizeof takes in the label's closing zero byte. The label and the order of the two pieces are
    // part of the tag: changing either makes tags already written stop matching.
    tag.Add(kCommitLabel, sizeof kCommitLabel);
    tag.Add(seal.data(), seal.size());
    return tag.Finish();
}

// The hash takes no key, so a match speaks for equal bytes but not for who wrote them.
BlockHash HashBlock(const unsigned char* bytes, std::size_t count) {
    BlockHash hash{};
    ::crypto_generichash(hash.data(), hash.size(), bytes, count, nullptr, 0);
    return hash;
}

}  // namespace qrv::core
