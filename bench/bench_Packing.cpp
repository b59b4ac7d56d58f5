// Packing utilities against the libraries a user would otherwise pick, in one run:
//   - bit planes of 4096 cells (512 bytes): the run-length code's compress and expand
//     against zlib levels 1 and 9 and LZ4, each coding one whole plane in memory per
//     call; the counter "bytes" is the coded size of the plane. A run-heavy plane
//     (solid areas of a navigation grid) and a noisy one (cells set at random, 1 in 8);
//   - block allocation under churn: each frame 64 IDs out of 300, sizes 1 to 32 units,
//     ask for their blocks on three 128-unit pages. CPow2Alloc keeps what it handed out
//     and reclaims what went unused; stb_rect_pack has no reuse, so its user packs the
//     frame's 64 rectangles afresh into the three pages (a new target per page until
//     all fit). Items are requests;
//   - AVI capture: CAviFile writing 640 x 480 24-bit frames (rows reversed into a
//     bottom-up frame, one 00db chunk and one index entry each) against FFmpeg's AVI
//     muxer (libavformat) writing the same frames as raw BGR24 video packets. Both
//     write to a file in /dev/shm (else /tmp), so the disk's write-back does not set
//     the pace, start a new file every 256 frames and count the frame bytes.
#include "MBitString.h"
#include "MAviFile.h"
#include "Raster/MImage.h"
#include "Raster/MRC_Pow2Alloc.h"

#include "BenchMain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef ZDK_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef ZDK_HAVE_LZ4
#include <lz4.h>
#endif
#ifdef ZDK_HAVE_STB
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>
#endif
#ifdef ZDK_HAVE_AVFORMAT
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}
#endif

namespace
{
constexpr int PLANE_BITS = 4096;

uint32 g_Seed = 1;
int Rand15()
{
	g_Seed = g_Seed * 1103515245u + 12345u;
	return int((g_Seed >> 16) & 0x7FFF);
}

// 64 x 64 cells: a few solid rectangles over an empty plane, or random cells.
std::vector<uint8> MakePlane(bool _bRuns)
{
	std::vector<uint8> l(PLANE_BITS / 8, 0);
	g_Seed = _bRuns ? 7 : 11;
	if (_bRuns)
	{
		for (int r = 0; r < 6; r++)
		{
			const int x0 = Rand15() % 48, y0 = Rand15() % 48, w = 8 + Rand15() % 16, h = 8 + Rand15() % 16;
			for (int y = y0; y < y0 + h && y < 64; y++)
				for (int x = x0; x < x0 + w && x < 64; x++)
					CBS_SetBit(l.data(), y * 64 + x, 1);
		}
	}
	else
		for (int i = 0; i < PLANE_BITS; i++)
			CBS_SetBit(l.data(), i, (Rand15() % 8) == 0);
	return l;
}

const std::vector<uint8>& Plane(int _iKind)
{
	static const std::vector<uint8> s_Runs = MakePlane(true);
	static const std::vector<uint8> s_Noise = MakePlane(false);
	return _iKind ? s_Noise : s_Runs;
}

const char* PlaneName(int _iKind)
{
	return _iKind ? "noise" : "runs";
}

void BM_Plane_RLE_Compress(benchmark::State& _State)
{
	const std::vector<uint8>& In = Plane(int(_State.range(0)));
	std::vector<uint8> Out(CBS_CompressBound(PLANE_BITS) / 8 + 1);
	int nBits = 0;
	for (auto _ : _State)
	{
		nBits = CBS_Compress(In.data(), PLANE_BITS, Out.data());
		benchmark::DoNotOptimize(Out.data());
	}
	_State.counters["bytes"] = double((nBits + 7) / 8);
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(In.size()));
	_State.SetLabel(PlaneName(int(_State.range(0))));
}

void BM_Plane_RLE_Expand(benchmark::State& _State)
{
	const std::vector<uint8>& In = Plane(int(_State.range(0)));
	std::vector<uint8> Comp(CBS_CompressBound(PLANE_BITS) / 8 + 1);
	const int nBits = CBS_Compress(In.data(), PLANE_BITS, Comp.data());
	std::vector<uint8> Out(PLANE_BITS / 8 + 1);
	for (auto _ : _State)
	{
		benchmark::DoNotOptimize(CBS_Expand(Comp.data(), nBits, Out.data(), PLANE_BITS + 2));
	}
	if (memcmp(Out.data(), In.data(), In.size()) != 0)
		_State.SkipWithError("round trip failed");
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(In.size()));
	_State.SetLabel(PlaneName(int(_State.range(0))));
}

#ifdef ZDK_HAVE_ZLIB
void BM_Plane_Zlib_Compress(benchmark::State& _State)
{
	const std::vector<uint8>& In = Plane(int(_State.range(0)));
	const int Level = int(_State.range(1));
	std::vector<uint8> Out(compressBound(uLong(In.size())));
	uLongf n = 0;
	for (auto _ : _State)
	{
		n = uLongf(Out.size());
		compress2(Out.data(), &n, In.data(), uLong(In.size()), Level);
		benchmark::DoNotOptimize(Out.data());
	}
	_State.counters["bytes"] = double(n);
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(In.size()));
	_State.SetLabel(PlaneName(int(_State.range(0))));
}

void BM_Plane_Zlib_Expand(benchmark::State& _State)
{
	const std::vector<uint8>& In = Plane(int(_State.range(0)));
	std::vector<uint8> Comp(compressBound(uLong(In.size())));
	uLongf nComp = uLongf(Comp.size());
	compress2(Comp.data(), &nComp, In.data(), uLong(In.size()), int(_State.range(1)));
	std::vector<uint8> Out(In.size());
	for (auto _ : _State)
	{
		uLongf n = uLongf(Out.size());
		uncompress(Out.data(), &n, Comp.data(), nComp);
		benchmark::DoNotOptimize(Out.data());
	}
	if (Out != In)
		_State.SkipWithError("round trip failed");
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(In.size()));
	_State.SetLabel(PlaneName(int(_State.range(0))));
}
#endif

#ifdef ZDK_HAVE_LZ4
void BM_Plane_LZ4_Compress(benchmark::State& _State)
{
	const std::vector<uint8>& In = Plane(int(_State.range(0)));
	std::vector<char> Out(LZ4_compressBound(int(In.size())));
	int n = 0;
	for (auto _ : _State)
	{
		n = LZ4_compress_default((const char*)In.data(), Out.data(), int(In.size()), int(Out.size()));
		benchmark::DoNotOptimize(Out.data());
	}
	_State.counters["bytes"] = double(n);
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(In.size()));
	_State.SetLabel(PlaneName(int(_State.range(0))));
}

void BM_Plane_LZ4_Expand(benchmark::State& _State)
{
	const std::vector<uint8>& In = Plane(int(_State.range(0)));
	std::vector<char> Comp(LZ4_compressBound(int(In.size())));
	const int nComp = LZ4_compress_default((const char*)In.data(), Comp.data(), int(In.size()), int(Comp.size()));
	std::vector<uint8> Out(In.size());
	for (auto _ : _State)
	{
		benchmark::DoNotOptimize(LZ4_decompress_safe(Comp.data(), (char*)Out.data(), nComp, int(Out.size())));
	}
	if (Out != In)
		_State.SkipWithError("round trip failed");
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(In.size()));
	_State.SetLabel(PlaneName(int(_State.range(0))));
}
#endif

// Churn of block requests: the same sequence of frames for both sides.
constexpr int CHURN_IDS = 300;
constexpr int CHURN_PER_FRAME = 64;
constexpr int CHURN_PAGES = 3;
constexpr int CHURN_PAGESIZE = 128;

struct CChurn
{
	std::vector<CPnt> m_lSizes;
	std::vector<std::vector<int>> m_lFrames;
	CChurn()
	{
		g_Seed = 99;
		for (int i = 0; i < CHURN_IDS; i++)
			m_lSizes.push_back(CPnt(1 << (Rand15() % 6), 1 << (Rand15() % 6)));
		for (int f = 0; f < 256; f++)
		{
			std::vector<int> l;
			for (int k = 0; k < CHURN_PER_FRAME; k++)
				l.push_back(Rand15() % CHURN_IDS);
			m_lFrames.push_back(l);
		}
	}
};

const CChurn& Churn()
{
	static const CChurn s_Churn;
	return s_Churn;
}

class CBenchAlloc : public CPow2Alloc
{
public:
	const CChurn* m_pChurn = nullptr;
	void OnAssign(int, int) override {}
	void GetBlockSize(CPnt& _Size, int _ID) override { _Size = m_pChurn->m_lSizes[_ID]; }
};

void BM_Blocks_Pow2Alloc(benchmark::State& _State)
{
	const CChurn& C = Churn();
	CBenchAlloc A;
	A.m_pChurn = &C;
	A.Create(CHURN_IDS, CHURN_PAGES, CHURN_PAGESIZE, 4096, 0);
	size_t iFrame = 0;
	int64_t nGranted = 0;
	for (auto _ : _State)
	{
		A.NextFrame();
		CRct Rect;
		fp32 sx, sy, ox, oy;
		for (int ID : C.m_lFrames[iFrame++ & 255])
			nGranted += A.GetBlock(ID, Rect, sx, sy, ox, oy) >= 0;
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * CHURN_PER_FRAME);
	_State.counters["granted"] = double(nGranted) / double(_State.iterations() * CHURN_PER_FRAME);
}

#ifdef ZDK_HAVE_STB
void BM_Blocks_StbRectPack(benchmark::State& _State)
{
	const CChurn& C = Churn();
	std::vector<stbrp_node> lNodes(CHURN_PAGESIZE);
	std::vector<stbrp_rect> lRects(CHURN_PER_FRAME);
	size_t iFrame = 0;
	int64_t nGranted = 0;
	for (auto _ : _State)
	{
		const std::vector<int>& lIDs = C.m_lFrames[iFrame++ & 255];
		for (int k = 0; k < CHURN_PER_FRAME; k++)
		{
			lRects[k].id = lIDs[k];
			lRects[k].w = C.m_lSizes[lIDs[k]].x;
			lRects[k].h = C.m_lSizes[lIDs[k]].y;
			lRects[k].was_packed = 0;
		}
		std::vector<stbrp_rect> lLeft = lRects;
		for (int Page = 0; Page < CHURN_PAGES && !lLeft.empty(); Page++)
		{
			stbrp_context Ctx;
			stbrp_init_target(&Ctx, CHURN_PAGESIZE, CHURN_PAGESIZE, lNodes.data(), int(lNodes.size()));
			stbrp_pack_rects(&Ctx, lLeft.data(), int(lLeft.size()));
			std::vector<stbrp_rect> lNext;
			for (const stbrp_rect& R : lLeft)
				if (R.was_packed)
					nGranted++;
				else
					lNext.push_back(R);
			lLeft.swap(lNext);
		}
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * CHURN_PER_FRAME);
	_State.counters["granted"] = double(nGranted) / double(_State.iterations() * CHURN_PER_FRAME);
}
#endif

constexpr int AVI_FRAMESPERFILE = 256;

std::string AviPath(const char* _pSide)
{
	struct stat St;
	const char* pFolder = (stat("/dev/shm", &St) == 0 && S_ISDIR(St.st_mode)) ? "/dev/shm" : "/tmp";
	return std::string(pFolder) + "/zdk_bench_packing_" + _pSide + "_" + std::to_string(getpid()) + ".avi";
}

void BM_Avi_Write640x480(benchmark::State& _State)
{
	const std::string Path = AviPath("zdk");
	spCImage spFrame = new CImage(640, 480, IMAGE_FORMAT_BGR24, IMAGE_MEM_SYSTEM);
	memset(spFrame->Lock(), 0x5A, size_t(spFrame->GetModulo()) * 480);
	spFrame->Unlock();
	CAviFile Avi;
	if (!Avi.Create(Path.c_str(), 640, 480, 30.0f, 10))
	{
		_State.SkipWithError("Create failed");
		return;
	}
	int n = 0;
	for (auto _ : _State)
	{
		if (++n == AVI_FRAMESPERFILE)
		{
			Avi.Create(Path.c_str(), 640, 480, 30.0f, 10);
			n = 0;
		}
		benchmark::DoNotOptimize(Avi.AddFrame(spFrame));
	}
	Avi.Close();
	remove(Path.c_str());
	_State.SetBytesProcessed(int64_t(_State.iterations()) * 640 * 480 * 3);
}

#ifdef ZDK_HAVE_AVFORMAT
// One AVI file written by FFmpeg's muxer: a raw-video stream of 640 x 480 BGR24 frames
// at 30 Hz, as a user of libavformat would set it up for capture.
class CFFmpegAvi
{
	AVFormatContext* m_pCtx = nullptr;
	AVStream* m_pStream = nullptr;
	int64_t m_iFrame = 0;

public:
	~CFFmpegAvi() { Close(); }

	bool Create(const char* _pPath)
	{
		Close();
		if (avformat_alloc_output_context2(&m_pCtx, nullptr, "avi", _pPath) < 0 || !m_pCtx)
			return false;
		m_pStream = avformat_new_stream(m_pCtx, nullptr);
		if (!m_pStream)
			return false;
		AVCodecParameters* pPar = m_pStream->codecpar;
		pPar->codec_type = AVMEDIA_TYPE_VIDEO;
		pPar->codec_id = AV_CODEC_ID_RAWVIDEO;
		pPar->format = AV_PIX_FMT_BGR24;
		pPar->width = 640;
		pPar->height = 480;
		pPar->bits_per_coded_sample = 24;
		m_pStream->time_base = AVRational {1, 30};
		if (avio_open(&m_pCtx->pb, _pPath, AVIO_FLAG_WRITE) < 0)
			return false;
		if (avformat_write_header(m_pCtx, nullptr) < 0)
			return false;
		m_iFrame = 0;
		return true;
	}

	bool AddFrame(uint8* _pData, int _Size)
	{
		AVPacket Packet {};
		Packet.data = _pData;
		Packet.size = _Size;
		Packet.stream_index = m_pStream->index;
		Packet.pts = Packet.dts = av_rescale_q(m_iFrame, AVRational {1, 30}, m_pStream->time_base);
		Packet.duration = 1;
		Packet.flags = AV_PKT_FLAG_KEY;
		m_iFrame++;
		return av_write_frame(m_pCtx, &Packet) >= 0;
	}

	void Close()
	{
		if (!m_pCtx)
			return;
		if (m_pCtx->pb)
		{
			av_write_trailer(m_pCtx);
			avio_closep(&m_pCtx->pb);
		}
		avformat_free_context(m_pCtx);
		m_pCtx = nullptr;
		m_pStream = nullptr;
	}
};

void BM_Avi_Write640x480_FFmpeg(benchmark::State& _State)
{
	av_log_set_level(AV_LOG_ERROR);
	const std::string Path = AviPath("ffmpeg");
	std::vector<uint8> lFrame(size_t(640) * 480 * 3, 0x5A);
	CFFmpegAvi Avi;
	if (!Avi.Create(Path.c_str()))
	{
		_State.SkipWithError("FFmpeg could not open the AVI file");
		return;
	}
	int n = 0;
	for (auto _ : _State)
	{
		if (++n == AVI_FRAMESPERFILE)
		{
			Avi.Create(Path.c_str());
			n = 0;
		}
		benchmark::DoNotOptimize(Avi.AddFrame(lFrame.data(), int(lFrame.size())));
	}
	Avi.Close();
	remove(Path.c_str());
	_State.SetBytesProcessed(int64_t(_State.iterations()) * 640 * 480 * 3);
}
#endif
} // namespace

BENCHMARK(BM_Plane_RLE_Compress)->Arg(0)->Arg(1);
BENCHMARK(BM_Plane_RLE_Expand)->Arg(0)->Arg(1);
#ifdef ZDK_HAVE_ZLIB
BENCHMARK(BM_Plane_Zlib_Compress)->Args({0, 1})->Args({0, 9})->Args({1, 1})->Args({1, 9});
BENCHMARK(BM_Plane_Zlib_Expand)->Args({0, 1})->Args({0, 9})->Args({1, 1})->Args({1, 9});
#endif
#ifdef ZDK_HAVE_LZ4
BENCHMARK(BM_Plane_LZ4_Compress)->Arg(0)->Arg(1);
BENCHMARK(BM_Plane_LZ4_Expand)->Arg(0)->Arg(1);
#endif
BENCHMARK(BM_Blocks_Pow2Alloc);
#ifdef ZDK_HAVE_STB
BENCHMARK(BM_Blocks_StbRectPack);
#endif
BENCHMARK(BM_Avi_Write640x480);
#ifdef ZDK_HAVE_AVFORMAT
BENCHMARK(BM_Avi_Write640x480_FFmpeg);
#endif

ZDK_BENCH_MAIN();
