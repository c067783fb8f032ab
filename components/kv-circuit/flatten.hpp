// KV_FLATTEN marks a build stage whose every call, down to the standard
// library's small string and list operations, is inlined into it: the stages
// that make many small texts and records gain a tenth of their time that way.
// Only an optimised build without sanitizers asks for it; instrumented code
// inlined whole makes one file take many minutes to compile.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_FLATTEN_OFF 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(KV_FLATTEN_OFF)
#define KV_FLATTEN [[gnu::flatten]]
#else
#define KV_FLATTEN
#endif
