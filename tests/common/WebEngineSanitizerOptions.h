// Include in exactly one source file of a test binary that runs Qt
// WebEngine. The web engine (a system library) frees some of its objects
// with a sized delete of another size than it allocated them with; the
// address sanitizer, whose allocator the binary brings, would stop the test
// there. Only that check is turned off.
#pragma once

extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
