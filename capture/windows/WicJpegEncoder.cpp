#include "WicJpegEncoder.h"

#include "CaptureError.h"

#include <algorithm>
#include <objbase.h>
#include <string>
#include <wincodec.h>
#include <windows.h>

namespace vexa {
namespace {

constexpr float kImageQuality = 1.0f;
/// Rows converted to 24 bits and handed to the encoder per call.
constexpr int kRowsPerBand = 64;

/// Owns one COM interface pointer.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    Interface** put() {
        reset();
        return &pointer_;
    }
    void reset() {
        if (pointer_ != nullptr) {
            pointer_->Release();
            pointer_ = nullptr;
        }
    }

private:
    Interface* pointer_ = nullptr;
};

[[noreturn]] void throwEncoderError(HRESULT result) {
    if (result == E_OUTOFMEMORY || result == STG_E_MEDIUMFULL || result == STG_E_INSUFFICIENTMEMORY) {
        throw CaptureError("メモリストリームの拡大中にメモリが足りなくなりました");
    }
    throw CaptureError("JPEG エラー #" + std::to_string(static_cast<std::int32_t>(result)));
}

void check(HRESULT result) {
    if (FAILED(result)) {
        throwEncoderError(result);
    }
}

} // namespace

struct WicJpegEncoder::Factory {
    Factory() {
        const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(joined)) {
            throw CaptureError("COM could not start (HRESULT " +
                               std::to_string(static_cast<std::int32_t>(joined)) + ")");
        }
        const HRESULT made = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_PPV_ARGS(imaging.put()));
        if (FAILED(made)) {
            CoUninitialize();
            throw CaptureError("The Windows Imaging Component could not start (HRESULT " +
                               std::to_string(static_cast<std::int32_t>(made)) + ")");
        }
    }
    ~Factory() {
        imaging.reset();
        CoUninitialize();
    }

    ComPtr<IWICImagingFactory> imaging;
};

WicJpegEncoder::WicJpegEncoder() : factory_(std::make_unique<Factory>()) {}

WicJpegEncoder::~WicJpegEncoder() = default;

std::vector<std::uint8_t> WicJpegEncoder::encode(const FrameView& picture) {
    if (picture.width <= 0 || picture.height <= 0) {
        return {};
    }
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) {
        throw CaptureError("メモリが足りません");
    }
    ComPtr<IWICBitmapEncoder> encoder;
    check(factory_->imaging->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.put()));
    check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache));
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    check(encoder->CreateNewFrame(frame.put(), options.put()));

    PROPBAG2 names[2]{};
    names[0].pstrName = const_cast<LPOLESTR>(L"ImageQuality");
    names[1].pstrName = const_cast<LPOLESTR>(L"JpegYCrCbSubsampling");
    VARIANT values[2];
    VariantInit(&values[0]);
    VariantInit(&values[1]);
    values[0].vt = VT_R4;
    values[0].fltVal = kImageQuality;
    values[1].vt = VT_UI1;
    values[1].bVal = WICJpegYCrCbSubsampling420;
    optionsAccepted_ = SUCCEEDED(options->Write(2, names, values));
    check(frame->Initialize(options.get()));

    const UINT width = static_cast<UINT>(picture.width);
    const UINT height = static_cast<UINT>(picture.height);
    check(frame->SetSize(width, height));
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    check(frame->SetPixelFormat(&format));
    if (format != GUID_WICPixelFormat24bppBGR) {
        throwEncoderError(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    }

    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    try {
        rows_.resize(stride * kRowsPerBand);
    } catch (const std::bad_alloc&) {
        throw CaptureError("メモリが足りません");
    }
    for (int first = 0; first < picture.height; first += kRowsPerBand) {
        const int count = std::min(kRowsPerBand, picture.height - first);
        for (int y = 0; y < count; ++y) {
            const std::uint8_t* in = picture.row(first + y);
            std::uint8_t* out = rows_.data() + static_cast<std::size_t>(y) * stride;
            for (UINT x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
        }
        check(frame->WritePixels(static_cast<UINT>(count), static_cast<UINT>(stride),
                                 static_cast<UINT>(stride * static_cast<std::size_t>(count)), rows_.data()));
    }
    check(frame->Commit());
    check(encoder->Commit());

    ULARGE_INTEGER end{};
    check(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end));
    HGLOBAL memory = nullptr;
    check(GetHGlobalFromStream(stream.get(), &memory));
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(memory));
    if (bytes == nullptr) {
        throw CaptureError("メモリが足りません");
    }
    std::vector<std::uint8_t> result;
    try {
        result.assign(bytes, bytes + end.QuadPart);
    } catch (const std::bad_alloc&) {
        GlobalUnlock(memory);
        throw CaptureError("メモリが足りません");
    }
    GlobalUnlock(memory);
    return result;
}

} // namespace vexa
