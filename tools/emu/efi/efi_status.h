// The EFI_STATUS values the firmware answers with (an error has the top
// bit set; a warning does not, and is not a success either).
#pragma once

#include <cstdint>

namespace qel::efiemu::status {

constexpr uint64_t kSuccess = 0;
constexpr uint64_t kError = 1ull << 63;
constexpr uint64_t kLoadError = kError | 1;
constexpr uint64_t kInvalidParameter = kError | 2;
constexpr uint64_t kUnsupported = kError | 3;
constexpr uint64_t kBufferTooSmall = kError | 5;
constexpr uint64_t kNotReady = kError | 6;
constexpr uint64_t kDeviceError = kError | 7;
constexpr uint64_t kWriteProtected = kError | 8;
constexpr uint64_t kOutOfResources = kError | 9;
constexpr uint64_t kVolumeFull = kError | 11;
constexpr uint64_t kNotFound = kError | 14;
constexpr uint64_t kAccessDenied = kError | 15;
constexpr uint64_t kWarnDeleteFailure = 2;

}  // namespace qel::efiemu::status
