// The Vorbis and MPEG codecs against the libraries they wrap, called directly with the
// same settings on the same input (the wrapper's cost; goal: 0.95 of the library's
// speed or better), and MPEG decoding through the codec against libmpg123 for both
// layers (goal: 0.5 or better). libmpg123 picks its synthesis written for the
// machine's vector unit; a second row runs its plain C one ("generic") for scale.
//   Vorbis: 10 s of 44100 Hz stereo, encoded at VBR quality 0.75 and decoded.
//   Layer II: 10 s of 44100 Hz stereo at 160 kbit/s (the codec adds one priming and
//   four padding frames; the direct encoding gets the same frames).
//   Layer III: 10 s of 11025 Hz mono at LAME quality 0, compression ratio 11.
// Every side encodes into or decodes from memory.
#include "BenchMain.h"

#include "Sound/Codecs/MSound_Codec_MPEG.h"
#include "Sound/Codecs/MSound_Codec_VORB.h"
#include "MRTC_ObjectManager.h"

#include <lame/lame.h>
#ifdef ZDK_HAVE_MPG123
#include <mpg123.h>
#endif
#include <twolame.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Samples and the Format given to the codec both use rate x SECONDS frames, so the declared length
// matches the PCM. A stereo case has 44100 x 10 = 441000 frames, or 1764000 bytes; the mono case
// has 110250 frames, or 220500 bytes.
const int SECONDS = 10;

std::vector<int16_t> Samples(int _nFrames, int _nChannels)
{
	std::vector<int16_t> l;
	// The fixed seed makes each run encode the same samples, which keeps timings comparable.
	uint32_t s = 7;
	for (int f = 0; f < _nFrames; f++)
		for (int c = 0; c < _nChannels; c++)
		{
			// A linear congruential step that relies on unsigned 32-bit wrap-around. The noise
			// takes the upper 24 bits, since the low bits of such a generator repeat after short
			// periods.
			s = s * 1664525u + 1013904223u;
			const double v = 0.4 * std::sin(f * (0.03 + 0.01 * c)) + 0.1 * (double(s >> 8) / double(1 << 24) - 0.5);
			l.push_back(int16_t(std::lround(v * 32767.0)));
		}
	return l;
}

// _nFrames counts samples per channel, not the total over the channels; the sample size is 2
// bytes.
CWaveData Format(int _nFrames, int _nChannels, int _Rate)
{
	CWaveData D;
	D.SetNumSamples(uint32_t(_nFrames));
	D.SetChannels(_nChannels);
	D.SetSampleSize(2);
	D.SetRate(_Rate);
	return D;
}

// Creates the codec by class name, so "VORB" gives CMSound_Codec_VORB. _pName must complete the
// name of a class the object manager can create, derived from CSCC_Codec; a failed cast gives
// null.
spCSCC_Codec Codec(const char* _pName)
{
	TPtr<CReferenceCount> sp = MRTC_GetObjectManager()->CreateObject(CStr("CMSound_Codec_%s", _pName).Str());
	return spCSCC_Codec(dynamic_cast<CSCC_Codec*>(sp.Get()));
}

// Runs the whole life of a codec, from creation to the copy of the finished stream, and all of it
// falls inside the timed part of the encode row.
std::vector<uint8_t> EncodeZDK(const char* _pName, const CWaveData& _Format, const std::vector<int16_t>& _lPCM)
{
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	spCSCC_Codec spCodec = Codec(_pName);
	spCodec->Init(_Format, uint32_t(_lPCM.size() * 2), &File);
	spCodec->CreateEncoder(1.0f);
	// AddData takes an array of buffers and one of byte counts; interleaved PCM needs one entry of
	// each. The cast drops const to fit its signature.
	void* p = (void*)_lPCM.data();
	int n = int(_lPCM.size() * 2);
	spCodec->AddData(&p, &n);
	// The codec was given a pointer to File, so it is closed while File is still open, and the
	// bytes are copied out after both are closed.
	spCodec->Close();
	File.Close();
	return std::vector<uint8_t>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

size_t DecodeZDK(const char* _pName, const CWaveData& _Format, std::vector<uint8_t>& _lStream, std::vector<uint8_t>& _lOut)
{
	CCFile File;
	File.Open(_lStream.data(), int(_lStream.size()), int(_lStream.size()));
	spCSCC_Codec spCodec = Codec(_pName);
	spCodec->SetFile(&File);
	spCodec->m_Format = _Format;
	spCodec->CreateDecoder(0);
	size_t Total = 0;
	for (;;)
	{
		// n goes in as the room in the buffer and comes back as the room left. With 65536 bytes of
		// room and n back at 1536, 64000 bytes were produced. Each pass overwrites the buffer;
		// just the total is kept.
		void* p = _lOut.data();
		int n = int(_lOut.size());
		bool bProduced = false;
		const bool bMore = spCodec->GetData(&p, &n, false, &bProduced);
		Total += _lOut.size() - size_t(n);
		// Tested after the total is updated, so that data delivered by the last call still counts.
		if (!bMore)
			break;
	}
	// Lets go of the codec before closing the file it was pointed at.
	spCodec = nullptr;
	File.Close();
	return Total;
}

// ----- Vorbis called directly -----
std::vector<uint8_t> EncodeVorbis(const std::vector<int16_t>& _lPCM, int _nChannels, int _Rate)
{
	std::vector<uint8_t> lOut;
	vorbis_info Info;
	vorbis_info_init(&Info);
	vorbis_encode_init_vbr(&Info, _nChannels, _Rate, 0.75f);
	vorbis_comment Comment;
	vorbis_comment_init(&Comment);
	vorbis_comment_add_tag(&Comment, "ENCODER", "ZDK");
	vorbis_dsp_state DSP;
	vorbis_block Block;
	vorbis_analysis_init(&DSP, &Info);
	vorbis_block_init(&DSP, &Block);
	ogg_stream_state Stream;
	// The serial number tells apart streams sharing one Ogg file; there is a single stream here,
	// so a constant will do and the output stays repeatable.
	ogg_stream_init(&Stream, 1);
	ogg_packet H0, H1, H2, Packet;
	ogg_page Page;
	vorbis_analysis_headerout(&DSP, &Comment, &H0, &H1, &H2);
	ogg_stream_packetin(&Stream, &H0);
	ogg_stream_packetin(&Stream, &H1);
	ogg_stream_packetin(&Stream, &H2);
	vorbis_comment_clear(&Comment);
	// Page points into memory owned by the stream, so its two parts are copied out before the next
	// page is requested.
	const auto Put = [&] {
		lOut.insert(lOut.end(), Page.header, Page.header + Page.header_len);
		lOut.insert(lOut.end(), Page.body, Page.body + Page.body_len);
	};
	// Flushing forces the three header packets out even though they don't fill a page, so that
	// audio data begins on a fresh page, as the Vorbis format requires.
	while (ogg_stream_flush(&Stream, &Page))
		Put();
	bool bEOS = false;
	const auto Drain = [&] {
		while (vorbis_analysis_blockout(&DSP, &Block) == 1)
		{
			// Taking the packet straight from vorbis_analysis works because the plain VBR setup
			// has no bitrate management; a managed mode would need the vorbis_bitrate calls in
			// between.
			vorbis_analysis(&Block, &Packet);
			ogg_stream_packetin(&Stream, &Packet);
			// Hands out pages as they fill up and stops after the one marked as the end of the
			// stream.
			while (!bEOS && ogg_stream_pageout(&Stream, &Page))
			{
				Put();
				bEOS = ogg_page_eos(&Page) != 0;
			}
		}
	};
	const int nFrames = int(_lPCM.size()) / _nChannels;
	for (int Done = 0; Done < nFrames;)
	{
		const int n = std::min(1024, nFrames - Done);
		// The library supplies one float buffer per channel, so the loop below splits the
		// interleaved samples and scales them to -1..1. The pointers are requested anew for each
		// block, as they may move.
		float** pp = vorbis_analysis_buffer(&DSP, n);
		for (int f = 0; f < n; f++)
			for (int c = 0; c < _nChannels; c++)
				pp[c][f] = _lPCM[size_t((Done + f) * _nChannels + c)] / 32768.0f;
		vorbis_analysis_wrote(&DSP, n);
		Drain();
		Done += n;
	}
	// Writing zero samples marks the end of the input. The Drain after it then gets the last
	// blocks and the final page; without this pair the stream would lose its tail.
	vorbis_analysis_wrote(&DSP, 0);
	Drain();
	// Cleared in reverse order of setup: the block and the DSP state refer to Info, so Info goes
	// last.
	ogg_stream_clear(&Stream);
	vorbis_block_clear(&Block);
	vorbis_dsp_clear(&DSP);
	vorbis_info_clear(&Info);
	return lOut;
}

// A read position over a stream it doesn't own, standing in for a file behind the vorbisfile
// callbacks.
struct CMemory
{
	const std::vector<uint8_t>* m_pData;
	size_t m_Pos;
};

// Returns bytes rather than items, which is the same thing for vorbisfile because it reads with an
// item size of 1. At the end of the data k is 0, which means end of file. The subtraction relies
// on m_Pos being at most the data's size.
size_t MemRead(void* _p, size_t _Size, size_t _n, void* _pSrc)
{
	CMemory* m = (CMemory*)_pSrc;
	const size_t k = std::min(_Size * _n, m->m_pData->size() - m->m_Pos);
	memcpy(_p, m->m_pData->data() + m->m_Pos, k);
	m->m_Pos += k;
	return k;
}
// Returning 0 tells vorbisfile the source is seekable, so opening also looks at the end of the
// stream. For 1000 bytes, an offset of -100 from the end gives position 900.
int MemSeek(void* _pSrc, ogg_int64_t _Off, int _Whence)
{
	CMemory* m = (CMemory*)_pSrc;
	const int64_t Base = _Whence == SEEK_SET ? 0 : _Whence == SEEK_CUR ? int64_t(m->m_Pos) : int64_t(m->m_pData->size());
	m->m_Pos = size_t(Base + _Off);
	return 0;
}
long MemTell(void* _pSrc)
{
	return long(((CMemory*)_pSrc)->m_Pos);
}

size_t DecodeVorbis(const std::vector<uint8_t>& _lStream, std::vector<uint8_t>& _lOut)
{
	CMemory Mem = {&_lStream, 0};
	OggVorbis_File VF;
	// The null entry is the close callback: ov_clear then leaves the source alone, as the caller
	// owns the bytes.
	const ov_callbacks Callbacks = {&MemRead, &MemSeek, nullptr, &MemTell};
	ov_open_callbacks(&Mem, &VF, nullptr, 0, Callbacks);
	size_t Total = 0;
	int BitStream = 0;
	for (;;)
	{
		int Left = int(_lOut.size());
		char* p = (char*)_lOut.data();
		long n = 1;
		// One ov_read gives at most a packet's worth of samples, so this repeats until the buffer
		// is full, asking for little-endian signed 16-bit output. A full buffer leaves n positive
		// and the outer loop goes on; 0 (end) or a negative error stops both loops.
		while (Left > 0 && (n = ov_read(&VF, p, Left, 0, 2, 1, &BitStream)) > 0)
		{
			p += n;
			Left -= int(n);
		}
		Total += _lOut.size() - size_t(Left);
		if (n <= 0)
			break;
	}
	ov_clear(&VF);
	return Total;
}

// ----- LAME and TwoLAME called directly -----
void Quiet(const char*, va_list)
{
}

std::vector<uint8_t> EncodeLayer2(const std::vector<int16_t>& _lPCM, int _Rate)
{
	twolame_options* p = twolame_init();
	twolame_set_verbosity(p, 0);
	twolame_set_num_channels(p, 2);
	twolame_set_in_samplerate(p, _Rate);
	twolame_set_out_samplerate(p, _Rate);
	twolame_set_version(p, TWOLAME_MPEG1);
	twolame_set_mode(p, TWOLAME_JOINT_STEREO);
	twolame_set_psymodel(p, 1);
	twolame_set_padding(p, TWOLAME_PAD_ALL);
	twolame_set_quick_mode(p, 0);
	twolame_set_bitrate(p, 160);
	twolame_init_params(p);
	// The codec's frames: one of priming, the wave, four of padding.
	const int nFrames = int(_lPCM.size()) / 2;
	// The division drops a partial frame: 441000 / 1152 gives 382, so 1 + 382 + 4 = 387 frames, or
	// 445824 samples per channel.
	const int nCodecFrames = 1152 * (1 + nFrames / 1152 + 4);
	std::vector<int16_t> lIn(size_t(nCodecFrames) * 2);
	// Past the end of the wave the input wraps to its start, so the 445824 - 441000 = 4824 extra
	// samples are real signal rather than silence.
	for (int i = 0; i < nCodecFrames; i++)
		for (int c = 0; c < 2; c++)
			lIn[size_t(i) * 2 + size_t(c)] = _lPCM[size_t(i % nFrames) * 2 + size_t(c)];
	std::vector<uint8_t> lOut(lIn.size() + 16384);
	int n = 0;
	for (int i = 0; i < nCodecFrames; i += 1152)
		n += twolame_encode_buffer_interleaved(p, lIn.data() + size_t(i) * 2, 1152, lOut.data() + n, int(lOut.size()) - n);
	n += twolame_encode_flush(p, lOut.data() + n, int(lOut.size()) - n);
	twolame_close(&p);
	lOut.resize(size_t(n));
	return lOut;
}

std::vector<uint8_t> EncodeLayer3(const std::vector<int16_t>& _lPCM, int _Rate)
{
	lame_global_flags* p = lame_init();
	lame_set_errorf(p, &Quiet);
	lame_set_debugf(p, &Quiet);
	lame_set_msgf(p, &Quiet);
	// LAME counts samples per channel, which for this mono input equals the size of the PCM.
	lame_set_num_samples(p, uint32_t(_lPCM.size()));
	lame_set_in_samplerate(p, _Rate);
	lame_set_num_channels(p, 1);
	lame_set_out_samplerate(p, _Rate);
	lame_set_VBR(p, vbr_off);
	lame_set_quality(p, 0);
	// With VBR off and no bitrate set, LAME derives a constant bitrate from the ratio: 11025 x 16
	// / 11 is about 16 kbit/s.
	lame_set_compression_ratio(p, 11.0f);
	lame_init_params(p);
	std::vector<float> lF(8192);
	std::vector<uint8_t> lOut(_lPCM.size() * 2 + 16384);
	int n = 0;
	for (size_t Done = 0; Done < _lPCM.size();)
	{
		const size_t k = std::min<size_t>(8192, _lPCM.size() - Done);
		// LAME's float input keeps the 16-bit range, so the samples are converted without the
		// division Vorbis needs. With one channel the same buffer serves as left and right.
		for (size_t i = 0; i < k; i++)
			lF[i] = _lPCM[Done + i];
		n += lame_encode_buffer_float(p, lF.data(), lF.data(), int(k), lOut.data() + n, int(lOut.size()) - n);
		Done += k;
	}
	// Writes out the frames LAME still buffers; the vector is then cut to the bytes really
	// written.
	n += lame_encode_flush(p, lOut.data() + n, int(lOut.size()) - n);
	lame_close(p);
	lOut.resize(size_t(n));
	return lOut;
}

size_t DecodeHip(const std::vector<uint8_t>& _lStream, std::vector<uint8_t>& _lOut)
{
	hip_t h = hip_decode_init();
	hip_set_errorf(h, &Quiet);
	hip_set_debugf(h, &Quiet);
	hip_set_msgf(h, &Quiet);
	std::vector<short> lL(4096), lR(4096);
	size_t Total = 0;
	for (size_t Pos = 0; Pos < _lStream.size(); Pos += 16384)
	{
		const size_t k = std::min<size_t>(16384, _lStream.size() - Pos);
		int n = hip_decode1(h, (unsigned char*)_lStream.data() + Pos, k, lL.data(), lR.data());
		// hip_decode1 returns at most one frame, as samples per channel, so calls without input
		// drain what is already buffered before the next 16384 bytes go in. 0 means more input is
		// needed and -1 is an error; both end this loop.
		while (n > 0)
		{
			Total += size_t(n) * 4;
			memcpy(_lOut.data(), lL.data(), size_t(n) * 2);
			n = hip_decode1(h, nullptr, 0, lL.data(), lR.data());
		}
	}
	hip_decode_exit(h);
	return Total;
}

#ifdef ZDK_HAVE_MPG123
// _pDecoder: null for the library's own choice (its SIMD synthesis on this machine), or
// one of its decoder names ("generic" is its plain C synthesis).
size_t DecodeMpg123(const std::vector<uint8_t>& _lStream, std::vector<uint8_t>& _lOut, const char* _pDecoder = nullptr)
{
	mpg123_handle* h = mpg123_new(_pDecoder, nullptr);
	mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
	mpg123_open_feed(h);
	size_t Total = 0;
	for (size_t Pos = 0; Pos < _lStream.size(); Pos += 16384)
	{
		const size_t k = std::min<size_t>(16384, _lStream.size() - Pos);
		size_t Done = 0;
		int r = mpg123_decode(h, _lStream.data() + Pos, k, _lOut.data(), _lOut.size(), &Done);
		Total += Done;
		// Statuses such as a newly found format or a full output buffer mean there is more to
		// fetch, so calls without input continue until the decoder wants data or fails.
		while (r != MPG123_NEED_MORE && r != MPG123_ERR)
		{
			r = mpg123_decode(h, nullptr, 0, _lOut.data(), _lOut.size(), &Done);
			Total += Done;
		}
	}
	mpg123_delete(h);
	return Total;
}
#endif

// ----- Inputs -----
struct CCase
{
	const char* m_pCodec;
	int m_nChannels, m_Rate;
	std::vector<int16_t> m_lPCM;
	std::vector<uint8_t> m_lStream; // the codec's
	std::vector<uint8_t> m_lDirect; // the library's
};

// Builds a case on first use and keeps it, with an empty m_lPCM meaning not built yet. The
// benchmarks call this before their timed loop, so the setup encoding isn't measured, nor repeated
// when the library reruns a function to settle its iteration count. _i must be 0 to 2.
CCase& Case(int _i)
{
	// Both MPEG cases create the same codec class; what tells them apart for it is the channel
	// count and rate in the format.
	static CCase s_l[3] = {{"VORB", 2, 44100, {}, {}, {}}, {"MPEG", 2, 44100, {}, {}, {}}, {"MPEG", 1, 11025, {}, {}, {}}};
	CCase& C = s_l[_i];
	if (C.m_lPCM.empty())
	{
		C.m_lPCM = Samples(C.m_Rate * SECONDS, C.m_nChannels);
		C.m_lStream = EncodeZDK(C.m_pCodec, Format(C.m_Rate * SECONDS, C.m_nChannels, C.m_Rate), C.m_lPCM);
		C.m_lDirect = _i == 0 ? EncodeVorbis(C.m_lPCM, C.m_nChannels, C.m_Rate)
				: _i == 1	  ? EncodeLayer2(C.m_lPCM, C.m_Rate)
							  : EncodeLayer3(C.m_lPCM, C.m_Rate);
	}
	return C;
}

// Counts raw PCM bytes for encoding and decoding alike, whatever the size of the compressed
// stream, so the rows of one case compare directly as audio throughput.
void Done(benchmark::State& _State, const CCase& _C)
{
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(_C.m_lPCM.size() * 2));
}

// Argument: 0 Vorbis, 1 Layer II, 2 Layer III.
void BM_Codec_Encode_ZDK(benchmark::State& _State)
{
	CCase& C = Case(int(_State.range(0)));
	const CWaveData F = Format(C.m_Rate * SECONDS, C.m_nChannels, C.m_Rate);
	for (auto _ : _State)
		benchmark::DoNotOptimize(EncodeZDK(C.m_pCodec, F, C.m_lPCM).size());
	Done(_State, C);
}

void BM_Codec_Encode_Library(benchmark::State& _State)
{
	const int i = int(_State.range(0));
	CCase& C = Case(i);
	for (auto _ : _State)
		benchmark::DoNotOptimize((i == 0 ? EncodeVorbis(C.m_lPCM, C.m_nChannels, C.m_Rate)
								  : i == 1 ? EncodeLayer2(C.m_lPCM, C.m_Rate)
										   : EncodeLayer3(C.m_lPCM, C.m_Rate))
									 .size());
	Done(_State, C);
}

void BM_Codec_Decode_ZDK(benchmark::State& _State)
{
	CCase& C = Case(int(_State.range(0)));
	const CWaveData F = Format(C.m_Rate * SECONDS, C.m_nChannels, C.m_Rate);
	// Allocated outside the timed loop, and the same size in every decode row.
	std::vector<uint8_t> lOut(65536);
	for (auto _ : _State)
		benchmark::DoNotOptimize(DecodeZDK(C.m_pCodec, F, C.m_lStream, lOut));
	Done(_State, C);
}

// The library that decodes the codec's own stream: vorbisfile, or LAME's hip decoder.
void BM_Codec_Decode_Library(benchmark::State& _State)
{
	const int i = int(_State.range(0));
	CCase& C = Case(i);
	std::vector<uint8_t> lOut(65536);
	// Decodes m_lStream, the codec's own output, so that both sides work through identical bytes.
	for (auto _ : _State)
		benchmark::DoNotOptimize(i == 0 ? DecodeVorbis(C.m_lStream, lOut) : DecodeHip(C.m_lStream, lOut));
	Done(_State, C);
}

#ifdef ZDK_HAVE_MPG123
void BM_Codec_Decode_Mpg123(benchmark::State& _State)
{
	CCase& C = Case(int(_State.range(0)));
	std::vector<uint8_t> lOut(65536);
	for (auto _ : _State)
		benchmark::DoNotOptimize(DecodeMpg123(C.m_lStream, lOut));
	Done(_State, C);
}

// For scale: libmpg123 with its plain C synthesis, the kind of code mpglib is.
void BM_Codec_Decode_Mpg123Generic(benchmark::State& _State)
{
	CCase& C = Case(int(_State.range(0)));
	std::vector<uint8_t> lOut(65536);
	for (auto _ : _State)
		benchmark::DoNotOptimize(DecodeMpg123(C.m_lStream, lOut, "generic"));
	Done(_State, C);
}
#endif
} // namespace

BENCHMARK(BM_Codec_Encode_ZDK)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Codec_Encode_Library)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Codec_Decode_ZDK)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Codec_Decode_Library)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
#ifdef ZDK_HAVE_MPG123
// Case 0 is left out because libmpg123 doesn't decode Vorbis.
BENCHMARK(BM_Codec_Decode_Mpg123)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Codec_Decode_Mpg123Generic)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
#endif

ZDK_BENCH_MAIN();
