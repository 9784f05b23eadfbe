#include "JpegDecode.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <stdexcept>

namespace vexa::testing {
namespace {

struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void onError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }

bool decodeInto(const std::uint8_t* data, std::size_t size, DecodedJpeg& out) {
    jpeg_decompress_struct info{};
    ErrorJump errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgb.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

std::vector<int> DecodedJpeg::at(int x, int y) const {
    const std::size_t offset = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[offset], rgb[offset + 1], rgb[offset + 2]};
}

DecodedJpeg decodeJpeg(const std::vector<std::uint8_t>& bytes) {
    DecodedJpeg out;
    if (!decodeInto(bytes.data(), bytes.size(), out)) {
        throw std::runtime_error("broken JPEG");
    }
    return out;
}

DecodedJpeg decodeJpeg(const std::string& bytes) {
    return decodeJpeg(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace vexa::testing
