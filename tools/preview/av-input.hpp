#pragma once

/* Reads a picture or video with FFmpeg, frame by frame, as tightly packed
 * BGRA at the size of its first frame. */

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace tessaline {

class av_input {
      public:
	av_input() = default;
	av_input(const av_input &) = delete;
	av_input &operator=(const av_input &) = delete;
	~av_input();

	/* Opens the file and decodes its first frame; false with the reason
	 * in *error when FFmpeg reads no frame from it. */
	bool open(const std::string &path, std::string *error);

	uint32_t width() const { return width_; }
	uint32_t height() const { return height_; }
	/* The number of frames the file says it holds, or an estimate from
	 * its duration and frame rate; 0 when it says neither. */
	uint64_t frames_expected() const { return expected_; }

	/* The next frame in presentation order, frame 0 first; false at the
	 * end of the stream. */
	bool next(std::vector<uint8_t> *bgra);
	/* Frames handed out by next() so far. */
	uint64_t frames_read() const { return read_; }

      private:
	bool decode_one();
	bool convert(std::vector<uint8_t> *bgra);

	AVFormatContext *format_ = nullptr;
	AVCodecContext *codec_ = nullptr;
	AVFrame *frame_ = nullptr;
	AVPacket *packet_ = nullptr;
	SwsContext *sws_ = nullptr;
	int stream_ = -1;
	bool draining_ = false;
	bool pending_ = false; /* frame_ holds a frame not yet handed out */
	uint32_t width_ = 0;
	uint32_t height_ = 0;
	uint64_t expected_ = 0;
	uint64_t read_ = 0;
};

} // namespace tessaline
