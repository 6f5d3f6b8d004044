#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

// What proves that a rollback record was written by this program, run by this user: a
// secret key of the user's own, and a keyed hash (a seal) over the record. Anyone may
// own a file or read an archive; only the user's own runs can seal a record.
namespace qrv::core {

inline constexpr std::size_t kRecordKeySize = 32;
inline constexpr std::size_t kSealSize = 32;
inline constexpr std::size_t kBlockHashSize = 16;

using RecordKey = std::array<unsigned char, kRecordKeySize>;
using SealBytes = std::array<unsigned char, kSealSize>;
using BlockHash = std::array<unsigned char, kBlockHashSize>;

// Where the key lives: in the user's own settings folder, never beside the program.
std::string RecordKeyPath();

// The user's key, or nothing when none was ever made. Throws platform::Error naming
// the key's file when it cannot be read or is not fit to be trusted.
std::optional<RecordKey> LoadRecordKey();

// The user's key, made once from the system's random source when there is none yet.
// Throws platform::Error naming the key's file when it can be neither read nor made.
RecordKey LoadOrCreateRecordKey();

// The seal of a record, fed piece by piece (HMAC-SHA-512/256).
class Sealer {
  public:
    explicit Sealer(const RecordKey& key);
    void Add(const unsigned char* bytes, std::size_t count);
    SealBytes Finish();

  private:
    alignas(64) unsigned char state_[512];
};

// The mark that says a sealed record is committed: only the key's holder can make it.
SealBytes CommitTag(const RecordKey& key, const SealBytes& seal);

// A hash of one block of bytes an append writes (BLAKE2b, 128 bits).
BlockHash HashBlock(const unsigned char* bytes, std::size_t count);

}  // namespace qrv::core
