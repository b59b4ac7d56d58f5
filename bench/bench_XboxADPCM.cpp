// The Xbox ADPCM coder against FFmpeg's IMA ADPCM encoder (libavcodec's "adpcm_ima_wav",
// no trellis search), one encoding pass each over the same samples (goal: 1.0 of its
// speed or better), and the coder's whole-file search (89 encode-and-decode passes, the
// codec's mode) beside them for scale.
//   Input: 10 s of 22050 Hz stereo, a sine with noise. The coder writes 72-byte blocks
//   of 64 frames; FFmpeg writes blocks of 72 bytes as well, which hold 65 frames in its
//   layout. Both report the frames they encode.
#include "BenchMain.h"

#include "Sound/Codecs/MSound_XboxAdpcm.h"

#ifdef ZDK_HAVE_AVCODEC
// FFmpeg's headers are plain C and do not declare the linkage themselves; without this wrapper the
// names would be mangled and the link would fail.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
const int RATE = 22050;
const int CHANNELS = 2;
// Rounded down to whole 64-frame blocks: 220500 / 64 = 3445, times 64 gives 220480 frames, so the
// block counts below divide evenly.
const int FRAMES = 10 * RATE / 64 * 64;

const std::vector<int16_t>& Samples()
{
	// Built once, on the first call, from a fixed seed: every benchmark encodes the same samples.
	// The benchmarks call this ahead of their timed loops, which keeps the generation out of the
	// measurement.
	static std::vector<int16_t> l = [] {
		std::vector<int16_t> v;
		uint32_t s = 7;
		for (int f = 0; f < FRAMES; f++)
			for (int c = 0; c < CHANNELS; c++)
			{
				s = s * 1664525u + 1013904223u;
				// The noise term lies within -0.05 .. 0.05, so the sum stays below 0.45 in size
				// and the rounded sample below 14746, well inside int16_t.
				const double x = 0.4 * std::sin(f * (0.03 + 0.01 * c)) + 0.1 * (double(s >> 8) / double(1 << 24) - 0.5);
				v.push_back(int16_t(std::lround(x * 32767.0)));
			}
		return v;
	}();
	return l;
}

CXboxAdpcmCoder MakeCoder(int _Mode)
{
	CXboxAdpcmFormat Format;
	CXboxAdpcmCoder::MakeFormat(CHANNELS, RATE, 64, Format);
	CXboxAdpcmCoder Coder;
	Coder.Init(Format, _Mode);
	return Coder;
}

void BM_XboxADPCM_Encode_ZDK(benchmark::State& _State)
{
	const std::vector<int16_t>& lIn = Samples();
	CXboxAdpcmCoder Coder = MakeCoder(CXboxAdpcmCoder::MODE_ENCODE);
	const int nBlocks = FRAMES / 64;
	std::vector<uint8_t> lOut(size_t(nBlocks) * Coder.GetBlockSize());
	for (auto _ : _State)
	{
		// Puts both channels' step index back to 0, so an iteration does not start from what the
		// one before it left.
		Coder.m_StepIndex[0] = Coder.m_StepIndex[1] = 0;
		Coder.EncodeBlocks(lIn.data(), lOut.data(), nBlocks);
		benchmark::DoNotOptimize(lOut.data());
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * FRAMES);
}
BENCHMARK(BM_XboxADPCM_Encode_ZDK)->Unit(benchmark::kMillisecond);

void BM_XboxADPCM_WholeFile_ZDK(benchmark::State& _State)
{
	const std::vector<int16_t>& lIn = Samples();
	const int nBlocks = FRAMES / 64;
	std::vector<uint8_t> lOut(size_t(nBlocks) * 72);
	for (auto _ : _State)
	{
		// The coder is made inside the loop, so each search starts from a fresh one and its setup
		// is part of the measured time.
		CXboxAdpcmCoder Coder = MakeCoder(CXboxAdpcmCoder::MODE_WHOLEFILE);
		Coder.Convert(lIn.data(), lOut.data(), nBlocks);
		benchmark::DoNotOptimize(lOut.data());
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * FRAMES);
}
BENCHMARK(BM_XboxADPCM_WholeFile_ZDK)->Unit(benchmark::kMillisecond);

#ifdef ZDK_HAVE_AVCODEC
void BM_XboxADPCM_Encode_FFmpeg(benchmark::State& _State)
{
	const AVCodec* pCodec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_WAV);
	if (!pCodec)
	{
		_State.SkipWithError("libavcodec has no IMA ADPCM encoder");
		return;
	}
	AVCodecContext* pCtx = avcodec_alloc_context3(pCodec);
	pCtx->sample_rate = RATE;
	av_channel_layout_default(&pCtx->ch_layout, CHANNELS);
	// The fill code below writes 16-bit samples and only tells planar from interleaved layouts.
	pCtx->sample_fmt = pCodec->sample_fmts ? pCodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
	pCtx->block_align = 72;
	if (avcodec_open2(pCtx, pCodec, nullptr) < 0)
	{
		_State.SkipWithError("cannot open the IMA ADPCM encoder");
		avcodec_free_context(&pCtx);
		return;
	}
	// Read after avcodec_open2, since the encoder sets its frame size while opening.
	const int FrameSize = pCtx->frame_size;
	const bool bPlanar = av_sample_fmt_is_planar(pCtx->sample_fmt) != 0;
	const std::vector<int16_t>& lIn = Samples();
	AVFrame* pFrame = av_frame_alloc();
	pFrame->nb_samples = FrameSize;
	pFrame->format = pCtx->sample_fmt;
	av_channel_layout_copy(&pFrame->ch_layout, &pCtx->ch_layout);
	av_frame_get_buffer(pFrame, 0);
	AVPacket* pPacket = av_packet_alloc();
	// With 65 frames to a block this is 220480 / 65 = 3392 calls and no remainder.
	const int nFrames = FRAMES / FrameSize;
	int64_t nBytes = 0;
	for (auto _ : _State)
	{
		for (int i = 0; i < nFrames; i++)
		{
			// The encoder may still hold a reference to the buffers of the last frame sent; this
			// gives the frame buffers of its own before they are overwritten.
			av_frame_make_writable(pFrame);
			const int16_t* pSrc = lIn.data() + size_t(i) * FrameSize * CHANNELS;
			if (bPlanar)
				for (int c = 0; c < CHANNELS; c++)
				{
					int16_t* pDst = (int16_t*)pFrame->data[c];
					for (int k = 0; k < FrameSize; k++)
						pDst[k] = pSrc[k * CHANNELS + c];
				}
			else
				memcpy(pFrame->data[0], pSrc, size_t(FrameSize) * CHANNELS * sizeof(int16_t));
			avcodec_send_frame(pCtx, pFrame);
			// Takes whatever packets are ready. The encoder is not flushed, because a flushed one
			// would accept no frames in the next iteration.
			while (avcodec_receive_packet(pCtx, pPacket) == 0)
			{
				nBytes += pPacket->size;
				av_packet_unref(pPacket);
			}
		}
	}
	benchmark::DoNotOptimize(nBytes);
	_State.SetItemsProcessed(int64_t(_State.iterations()) * nFrames * FrameSize);
	av_packet_free(&pPacket);
	av_frame_free(&pFrame);
	avcodec_free_context(&pCtx);
}
BENCHMARK(BM_XboxADPCM_Encode_FFmpeg)->Unit(benchmark::kMillisecond);
#endif
} // namespace

ZDK_BENCH_MAIN();
