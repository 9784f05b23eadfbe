#pragma once

namespace vexa::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/// Built with a sanitizer: freed memory sits in quarantine and the sanitizers need descriptors
/// for their own checks, so resident memory and descriptor exhaustion are measured in ordinary
/// builds only.
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif

} // namespace vexa::testing
