// The raw files a tool has open, closed at its exit.
#pragma once

namespace qel::platform {

void close_all_files();

}  // namespace qel::platform
