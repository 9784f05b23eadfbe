#include "WicTestSupport.h"

#include <objbase.h>
#include <stdexcept>
#include <string>
#include <wincodec.h>
#include <windows.h>

namespace vexa::testing {
namespace {

void check(HRESULT result, const char* step) {
    if (FAILED(result)) {
        throw std::runtime_error(std::string(step) + " failed: " + std::to_string(static_cast<long>(result)));
    }
}

template <typename Interface>
struct Owned {
    Interface* pointer = nullptr;
    ~Owned() {
        if (pointer != nullptr) {
            pointer->Release();
        }
    }
    Interface* operator->() const { return pointer; }
};

} // namespace

std::array<int, 3> Picture::at(int x, int y) const {
    const std::uint8_t* pixel = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    return {pixel[0], pixel[1], pixel[2]};
}

void Picture::fill(int x, int y, int w, int h, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    for (int row = y; row < y + h; ++row) {
        for (int column = x; column < x + w; ++column) {
            std::uint8_t* pixel = pixels.data() + (static_cast<std::size_t>(row) * width + column) * 4;
            pixel[0] = blue;
            pixel[1] = green;
            pixel[2] = red;
            pixel[3] = 0;
        }
    }
}

Picture decodeWithWic(const std::vector<std::uint8_t>& jpeg) {
    check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");
    Owned<IWICImagingFactory> factory;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_PPV_ARGS(&factory.pointer)),
          "CoCreateInstance");
    Owned<IWICStream> stream;
    check(factory->CreateStream(&stream.pointer), "CreateStream");
    check(stream->InitializeFromMemory(const_cast<BYTE*>(jpeg.data()), static_cast<DWORD>(jpeg.size())),
          "InitializeFromMemory");
    Owned<IWICBitmapDecoder> decoder;
    check(factory->CreateDecoderFromStream(stream.pointer, nullptr, WICDecodeMetadataCacheOnDemand,
                                           &decoder.pointer),
          "CreateDecoderFromStream");
    Owned<IWICBitmapFrameDecode> frame;
    check(decoder->GetFrame(0, &frame.pointer), "GetFrame");
    Owned<IWICFormatConverter> converter;
    check(factory->CreateFormatConverter(&converter.pointer), "CreateFormatConverter");
    check(converter->Initialize(frame.pointer, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr,
                                0, WICBitmapPaletteTypeCustom),
          "Initialize");
    UINT width = 0;
    UINT height = 0;
    check(converter->GetSize(&width, &height), "GetSize");
    Picture picture(static_cast<int>(width), static_cast<int>(height));
    check(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(picture.pixels.size()),
                                picture.pixels.data()),
          "CopyPixels");
    CoUninitialize();
    return picture;
}

JpegStructure jpegStructure(const std::vector<std::uint8_t>& jpeg) {
    JpegStructure found;
    const std::size_t size = jpeg.size();
    found.startsWithSoi = size >= 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8;
    found.endsWithEoi = size >= 2 && jpeg[size - 2] == 0xFF && jpeg[size - 1] == 0xD9;
    bool otherFrame = false;
    bool sof0 = false;
    std::size_t at = 2;
    while (at + 4 <= size && jpeg[at] == 0xFF) {
        const int marker = jpeg[at + 1];
        const std::size_t length = static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > size) {
            break;
        }
        const std::uint8_t* body = jpeg.data() + at + 4;
        const std::size_t bodySize = length - 2;
        if (marker == 0xE0 && bodySize >= 5 && std::string(body, body + 5) == std::string("JFIF\0", 5)) {
            found.jfif.assign(body + 5, body + bodySize);
        } else if (marker == 0xDB) {
            for (std::size_t i = 0; i < bodySize;) {
                const bool wide = (body[i] >> 4) != 0;
                const std::size_t entries = 64;
                for (std::size_t e = 0; e < entries && i + 1 + e * (wide ? 2 : 1) < bodySize; ++e) {
                    const std::size_t p = i + 1 + e * (wide ? 2 : 1);
                    found.quantisationEntries.push_back(wide ? (body[p] << 8 | body[p + 1]) : body[p]);
                }
                i += 1 + entries * (wide ? 2 : 1);
            }
        } else if (marker == 0xC0 && bodySize >= 6) {
            sof0 = true;
            found.components = body[5];
            for (int c = 0; c < found.components && static_cast<std::size_t>(6 + c * 3 + 3) <= bodySize;
                 ++c) {
                found.horizontalSampling.push_back(body[6 + c * 3 + 1] >> 4);
                found.verticalSampling.push_back(body[6 + c * 3 + 1] & 0x0F);
            }
        } else if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            otherFrame = true;
        } else if (marker == 0xDA) {
            break;
        }
        at += 2 + length;
    }
    found.baseline = sof0 && !otherFrame;
    return found;
}

bool runningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace vexa::testing
