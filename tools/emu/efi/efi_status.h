// The EFI_STATUS values the firmware answers with, by the names the UEFI
// layer declares them under (efi.h).
#pragma once

#include "efi.h"

namespace qel::efiemu::status {

using efi::kAccessDenied;
using efi::kBufferTooSmall;
using efi::kDeviceError;
using efi::kInvalidParameter;
using efi::kLoadError;
using efi::kNotFound;
using efi::kNotReady;
using efi::kOutOfResources;
using efi::kSuccess;
using efi::kUnsupported;
using efi::kVolumeFull;
using efi::kWarnDeleteFailure;
using efi::kWriteProtected;

}  // namespace qel::efiemu::status
