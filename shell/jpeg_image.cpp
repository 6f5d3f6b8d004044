#include "shell/jpeg_image.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

namespace qrv::shell {

namespace {

// Largest picture accepted, in pixels: a damaged header must not make us allocate gigabytes.
constexpr unsigned long long kMaxPixels = 1ULL << 26;

// libjpeg's default error handler prints and calls exit(); this one jumps back to Decode.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Level -1 is a warning about damaged data (for example a premature end of the file, after
// which libjpeg would fill the rest with grey): treat it as an error. Trace levels are ignored.
void OnMessage(j_common_ptr info, int level) {
    if (level < 0) {
        OnError(info);
    }
}

void OnOutput(j_common_ptr) {}

unsigned char Scale(unsigned a, unsigned b) {
    return static_cast<unsigned char>(a * b / 255);
}

// The libjpeg calls. Nothing here has a destructor, so a long jump back from OnError skips
// no cleanup; the caller destroys the decompressor and owns the image.
bool Decode(jpeg_decompress_struct* info, ErrorManager* errors, const QByteArray& bytes,
            QImage* image) {
    if (setjmp(errors->jump) != 0) {
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(info, TRUE);

    const J_COLOR_SPACE source = info->jpeg_color_space;
    if (source == JCS_GRAYSCALE) {
        info->out_color_space = JCS_GRAYSCALE;
    } else if (source == JCS_CMYK || source == JCS_YCCK) {
        info->out_color_space = JCS_CMYK;
    } else if (source == JCS_RGB || source == JCS_YCbCr) {
        info->out_color_space = JCS_RGB;
    } else {
        return false;  // unknown colour space
    }
    if (static_cast<unsigned long long>(info->image_width) * info->image_height > kMaxPixels) {
        return false;
    }

    jpeg_start_decompress(info);
    const int width = static_cast<int>(info->output_width);
    const int height = static_cast<int>(info->output_height);
    *image = QImage(width, height, QImage::Format_RGB888);
    if (image->isNull()) {
        return false;
    }

    // RGB rows go straight into the image; grayscale and CMYK rows pass through a buffer
    // from libjpeg's pool (freed with the decompressor) and are converted.
    JSAMPARRAY buffer = nullptr;
    if (info->out_color_space != JCS_RGB) {
        buffer = (*info->mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
            info->output_width * static_cast<JDIMENSION>(info->output_components), 1);
    }
    // Adobe's encoders store CMYK inverted (0 = full ink).
    const bool inverted = info->saw_Adobe_marker;

    while (info->output_scanline < info->output_height) {
        uchar* line = image->scanLine(static_cast<int>(info->output_scanline));
        if (buffer == nullptr) {
            JSAMPROW row = line;
            jpeg_read_scanlines(info, &row, 1);
            continue;
        }
        jpeg_read_scanlines(info, buffer, 1);
        const JSAMPLE* in = buffer[0];
        for (int x = 0; x < width; ++x) {
            uchar* out = line + 3 * x;
            if (info->out_color_space == JCS_GRAYSCALE) {
                out[0] = out[1] = out[2] = in[x];
                continue;
            }
            const JSAMPLE* cmyk = in + 4 * x;
            unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
            if (!inverted) {
                c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            }
            out[0] = Scale(c, k);
            out[1] = Scale(m, k);
            out[2] = Scale(y, k);
        }
    }
    jpeg_finish_decompress(info);
    return true;
}

}  // namespace

QImage DecodeJpeg(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return {};
    }
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnError;
    errors.pub.emit_message = OnMessage;
    errors.pub.output_message = OnOutput;

    QImage image;
    const bool decoded = Decode(&info, &errors, bytes, &image);
    jpeg_destroy_decompress(&info);
    if (!decoded) {
        return {};
    }
    return image;
}

}  // namespace qrv::shell
