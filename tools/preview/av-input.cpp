/*
 * Demuxes, decodes and converts the chosen video stream one frame at a time. open() sets up the
 * FFmpeg objects and decodes the first frame at once, since that frame fixes the output size;
 * next() hands that frame out before it decodes more. decode_one() fills the shared frame_,
 * convert() scales it into the caller's buffer, and next() then drops the frame's data. open() has
 * to succeed before next() is called.
 */
#include "av-input.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace tessaline {

namespace {

std::string av_error(int rc)
{
	char text[AV_ERROR_MAX_STRING_SIZE] = {0};
	av_strerror(rc, text, sizeof(text));
	return text;
}

/* libobs takes an unmarked matrix for Rec. 709 and unmarked YUV for
 * limited range; the frames here are converted the same way. */
int sws_matrix(enum AVColorSpace space)
{
	switch (space) {
	case AVCOL_SPC_BT470BG:
	case AVCOL_SPC_SMPTE170M:
	case AVCOL_SPC_FCC:
		return SWS_CS_ITU601;
	case AVCOL_SPC_SMPTE240M:
		return SWS_CS_SMPTE240M;
	case AVCOL_SPC_BT2020_NCL:
	case AVCOL_SPC_BT2020_CL:
		return SWS_CS_BT2020;
	default:
		return SWS_CS_ITU709;
	}
}

bool full_range_source(const AVFrame *f)
{
	const AVPixFmtDescriptor *d =
		av_pix_fmt_desc_get(AVPixelFormat(f->format));
	if (d && (d->flags & AV_PIX_FMT_FLAG_RGB))
		return true;
	// The YUVJ formats mean full range by themselves, whatever color_range says.
	switch (f->format) {
	case AV_PIX_FMT_YUVJ420P:
	case AV_PIX_FMT_YUVJ422P:
	case AV_PIX_FMT_YUVJ444P:
	case AV_PIX_FMT_YUVJ440P:
	case AV_PIX_FMT_YUVJ411P:
		return true;
	default:
		return f->color_range == AVCOL_RANGE_JPEG;
	}
}

} // namespace

av_input::~av_input()
{
	// Each of these calls accepts null, so an open() that failed halfway is cleaned up here too.
	sws_freeContext(sws_);
	av_packet_free(&packet_);
	av_frame_free(&frame_);
	avcodec_free_context(&codec_);
	avformat_close_input(&format_);
}

bool av_input::open(const std::string &path, std::string *error)
{
	int rc = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
	if (rc < 0) {
		*error = av_error(rc);
		return false;
	}
	if ((rc = avformat_find_stream_info(format_, nullptr)) < 0) {
		*error = av_error(rc);
		return false;
	}
	stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1,
				      nullptr, 0);
	if (stream_ < 0) {
		*error = "it holds no picture or video stream";
		return false;
	}
	AVStream *st = format_->streams[stream_];
	const AVCodec *dec = avcodec_find_decoder(st->codecpar->codec_id);
	if (!dec) {
		*error = std::string("FFmpeg has no decoder for its ") +
			 avcodec_get_name(st->codecpar->codec_id);
		return false;
	}
	codec_ = avcodec_alloc_context3(dec);
	frame_ = av_frame_alloc();
	packet_ = av_packet_alloc();
	if (!codec_ || !frame_ || !packet_) {
		*error = "out of memory";
		return false;
	}
	avcodec_parameters_to_context(codec_, st->codecpar);
	if ((rc = avcodec_open2(codec_, dec, nullptr)) < 0) {
		*error = av_error(rc);
		return false;
	}
	if (!decode_one()) {
		*error = "no frame in it can be decoded";
		return false;
	}
	// The first next() must return this frame without decoding, or frame 0 would be lost.
	pending_ = true;
	width_ = uint32_t(frame_->width);
	height_ = uint32_t(frame_->height);

	if (st->nb_frames > 0) {
		expected_ = uint64_t(st->nb_frames);
	} else {
		// Without a stored count, duration times rate is rounded: 10 s at 30000/1001 fps gives
		// 299.7, so 300. An unknown container duration is negative and leaves expected_ at 0.
		double rate = av_q2d(st->avg_frame_rate);
		double seconds =
			st->duration != AV_NOPTS_VALUE
				? double(st->duration) * av_q2d(st->time_base)
				: double(format_->duration) / AV_TIME_BASE;
		if (rate > 0 && seconds > 0)
			expected_ = uint64_t(std::llround(seconds * rate));
	}
	return true;
}

/* Decodes into frame_; false at the end. Packets that do not decode are
 * passed over, as players do. */
bool av_input::decode_one()
{
	for (;;) {
		int rc = avcodec_receive_frame(codec_, frame_);
		if (rc == 0)
			return true;
		// EAGAIN means the decoder wants more input. Once draining there is none to give, so any
		// other result ends the loop.
		if (rc != AVERROR(EAGAIN) || draining_)
			return false;
		rc = av_read_frame(format_, packet_);
		if (rc < 0) {
			/* The end: what the decoder still holds comes out. */
			draining_ = true;
			avcodec_send_packet(codec_, nullptr);
			continue;
		}
		if (packet_->stream_index == stream_)
			avcodec_send_packet(codec_, packet_);
		// Packets of other streams are released here as well, before packet_ is reused.
		av_packet_unref(packet_);
	}
}

bool av_input::convert(std::vector<uint8_t> *bgra)
{
	// The context is kept while the frame's size and format stay the same and replaced when they
	// change. Later frames of another size are scaled to the first one's.
	sws_ = sws_getCachedContext(sws_, frame_->width, frame_->height,
				    AVPixelFormat(frame_->format), int(width_),
				    int(height_), AV_PIX_FMT_BGRA,
				    SWS_BICUBIC | SWS_ACCURATE_RND |
					    SWS_FULL_CHR_H_INT,
				    nullptr, nullptr, nullptr);
	if (!sws_)
		return false;
	const int *matrix = sws_getCoefficients(sws_matrix(frame_->colorspace));
	// The 1 asks for full-range output; 0 and the two 1 << 16 (1.0 in 16.16 fixed point) leave
	// brightness, contrast and saturation unchanged.
	sws_setColorspaceDetails(sws_, matrix, full_range_source(frame_),
				 matrix, 1, 0, 1 << 16, 1 << 16);
	bgra->resize(size_t(width_) * height_ * 4);
	uint8_t *dst[4] = {bgra->data(), nullptr, nullptr, nullptr};
	// Rows have no padding: at 1920x1080 the stride is 7680 bytes and the buffer 8294400.
	int dst_stride[4] = {int(width_ * 4), 0, 0, 0};
	sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, dst,
		  dst_stride);
	return true;
}

bool av_input::next(std::vector<uint8_t> *bgra)
{
	if (!pending_ && !decode_one())
		return false;
	pending_ = false;
	bool ok = convert(bgra);
	av_frame_unref(frame_);
	if (ok)
		read_++;
	return ok;
}

} // namespace tessaline
