#pragma once

#include "Frame.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vexa {

/// JPEG through the Windows Imaging Component: the system's JPEG encoder writing into a
/// stream on global memory, ImageQuality 1.0, 4:2:0 subsampling, 24-bit BGR rows fed top to
/// bottom. The factory is made once per encoder, on the thread that uses it, which joins the
/// multi-threaded COM apartment for the encoder's life. One per capturing thread.
class WicJpegEncoder {
public:
    /// Throws CaptureError when COM or the imaging factory cannot be started.
    WicJpegEncoder();
    ~WicJpegEncoder();
    WicJpegEncoder(const WicJpegEncoder&) = delete;
    WicJpegEncoder& operator=(const WicJpegEncoder&) = delete;

    /// The whole JPEG stream of `picture`; no bytes for a picture without pixels. Throws
    /// CaptureError: "JPEG エラー #<HRESULT>" on an encoder failure, "メモリストリームの拡大中に
    /// メモリが足りなくなりました" when the stream cannot grow, "メモリが足りません" otherwise
    /// out of memory.
    std::vector<std::uint8_t> encode(const FrameView& picture);

    /// Whether the encoder took the quality and subsampling options (it does on Windows 7
    /// and later); for tests, since an encoder that ignores them still accepts them.
    bool optionsAccepted() const { return optionsAccepted_; }

private:
    struct Factory;
    std::unique_ptr<Factory> factory_;
    std::vector<std::uint8_t> rows_;
    bool optionsAccepted_ = false;
};

} // namespace vexa
