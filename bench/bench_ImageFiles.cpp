// Image files of a 1024 x 1024 picture held in memory: Targa reads against stb_image,
// GIF reads against giflib, and JPEG reads and writes through CImageIO_JPG against
// plain libjpeg calls on the same data. The figure that matters is each pair's ratio
// (goals: Targa 0.8 of stb_image's speed or better, GIF 0.7 of giflib's, JPEG 0.95 of
// plain libjpeg's).
#include "BenchMain.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MFile.h"
#include "Raster/MImage.h"

#include "Shared/Ulv/MSystem/Raster/PlainJpeg.h"

#ifdef ZDK_HAVE_STB
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>
// Switches on the stb_image benchmark further down. The implementation macro above puts the
// function bodies into this source, with Targa as the one decoder compiled in.
#define ZDK_BENCH_HAVE_STB 1
#endif

#ifdef ZDK_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace
{
// Side of the square picture in pixels. The throughput figures and the red-green-blue buffers are
// sized from it as well.
const int N = 1024;

// A picture with flat areas, gradients and noise, as texture sources have.
spCImage MakePicture(int _Format)
{
	// The seed is fixed, so two calls with the same format fill in the same bytes, and both sides
	// of a pair work on equal data.
	spCImage sp = new CImage;
	sp->Create(N, N, _Format, IMAGE_MEM_SYSTEM);
	uint8* pMem = (uint8*)sp->Lock();
	uint32_t s = 12345;
	const int PS = sp->GetPixelSize();
	for (int y = 0; y < N; y++)
		for (int x = 0; x < N * PS; x++)
		{
			// The generator steps for each byte, also in the bands that ignore it; the unsigned
			// product wraps modulo 2^32. Rows 0 to 340 get stairs 16 pixels wide: pixel 40 gives
			// 40 / 16 * 8 = 16, and pixel 512 gives 256, which wraps to 0. Rows 341 to 681 get a
			// ramp by byte, so the channels of one pixel differ by 1. The rest is noise of 16
			// levels.
			s = s * 1103515245u + 12345u;
			uint8_t v;
			if (y < N / 3)
				v = uint8_t((x / PS / 16) * 8);
			else if (y < 2 * N / 3)
				v = uint8_t(x + y);
			else
				v = uint8_t((s >> 24) & 0xF0);
			// Rows are stepped by the image's modulo, which need not equal N * PS.
			pMem[size_t(y) * sp->GetModulo() + x] = v;
		}
	sp->Unlock();
	return sp;
}

std::vector<uint8_t> FileBytes(const char* _pName)
{
	CCFile File;
	File.Open(_pName, FILEMODE_READ | FILEMODE_BINARY);
	std::vector<uint8_t> l(size_t(File.Length()));
	File.Read(l.data(), mint(l.size()));
	File.Close();
	return l;
}

// ---------------------------------------------------------------------------------
// Targa
// ---------------------------------------------------------------------------------
const std::vector<uint8_t>& TargaFile()
{
	// The lambda runs on the first call only. Besides the returned bytes it leaves RAM:bench.tga
	// behind, which the CImage benchmark reads by name.
	static std::vector<uint8_t> s_l = [] {
		spCImage sp = MakePicture(IMAGE_FORMAT_RGB24);
		sp->Write(CRct(), "RAM:bench.tga");
		return FileBytes("RAM:bench.tga");
	}();
	return s_l;
}

void BM_Targa_Read_ImageIO(benchmark::State& _State)
{
	// Called for its side effect: the file must exist before the loop, and writing it stays out of
	// the measured time.
	TargaFile();
	CImage Img;
	for (auto _ : _State)
	{
		Img.Read(CRct(), "RAM:bench.tga", IMAGE_MEM_SYSTEM);
		benchmark::DoNotOptimize(Img.GetWidth());
	}
	// Counts decoded pixels, 1024 * 1024 * 3 = 3,145,728 bytes a pass, not the file's size, so the
	// rates of a pair compare directly.
	_State.SetBytesProcessed(int64_t(_State.iterations()) * N * N * 3);
}
BENCHMARK(BM_Targa_Read_ImageIO)->Unit(benchmark::kMillisecond);

#ifdef ZDK_BENCH_HAVE_STB
void BM_Targa_Read_stb(benchmark::State& _State)
{
	const std::vector<uint8_t>& l = TargaFile();
	for (auto _ : _State)
	{
		int w, h, n;
		// The final 0 keeps the file's own channel count, so no conversion is timed.
		stbi_uc* p = stbi_load_from_memory(l.data(), int(l.size()), &w, &h, &n, 0);
		benchmark::DoNotOptimize(p);
		stbi_image_free(p);
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * N * N * 3);
}
BENCHMARK(BM_Targa_Read_stb)->Unit(benchmark::kMillisecond);
#endif

// ---------------------------------------------------------------------------------
// GIF
// ---------------------------------------------------------------------------------
const std::vector<uint8_t>& GifFile()
{
	static std::vector<uint8_t> s_l = [] {
		spCImage sp = MakePicture(IMAGE_FORMAT_CLUT8);
		sp->Write(CRct(), "RAM:bench.gif");
		return FileBytes("RAM:bench.gif");
	}();
	return s_l;
}

void BM_GIF_Read_ImageIO(benchmark::State& _State)
{
	GifFile();
	CImage Img;
	for (auto _ : _State)
	{
		Img.Read(CRct(), "RAM:bench.gif", IMAGE_MEM_SYSTEM);
		benchmark::DoNotOptimize(Img.GetWidth());
	}
	// One palette index per pixel, hence no factor of 3.
	_State.SetBytesProcessed(int64_t(_State.iterations()) * N * N);
}
BENCHMARK(BM_GIF_Read_ImageIO)->Unit(benchmark::kMillisecond);

#ifdef ZDK_HAVE_GIFLIB
// Read cursor over bytes it does not own; the vector must outlive the decoder.
struct CGifMemory
{
	const std::vector<uint8_t>* m_pData;
	size_t m_Pos;
};

int GifReadMemory(GifFileType* _pGif, GifByteType* _pDst, int _n)
{
	CGifMemory* pMem = (CGifMemory*)_pGif->UserData;
	size_t Left = pMem->m_pData->size() - pMem->m_Pos;
	// Clamps the request to what is left: with 10 bytes remaining, a request for 255 copies and
	// returns 10. m_Pos therefore never passes the end, and the subtraction above cannot wrap.
	size_t n = size_t(_n) < Left ? size_t(_n) : Left;
	memcpy(_pDst, pMem->m_pData->data() + pMem->m_Pos, n);
	pMem->m_Pos += n;
	return int(n);
}

void BM_GIF_Read_giflib(benchmark::State& _State)
{
	const std::vector<uint8_t>& l = GifFile();
	for (auto _ : _State)
	{
		// A fresh cursor each pass, since the decoder consumes the stream from its header on.
		CGifMemory Mem = {&l, 0};
		int Err = 0;
		GifFileType* pGif = DGifOpen(&Mem, GifReadMemory, &Err);
		DGifSlurp(pGif);
		benchmark::DoNotOptimize(pGif->SavedImages[0].RasterBits);
		DGifCloseFile(pGif, &Err);
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * N * N);
}
BENCHMARK(BM_GIF_Read_giflib)->Unit(benchmark::kMillisecond);
#endif

// ---------------------------------------------------------------------------------
// JPEG: the same stream decoded, and the same picture encoded at quality 60.
// ---------------------------------------------------------------------------------
std::vector<uint8_t>& JpegStream()
{
	static std::vector<uint8_t> s_l = [] {
		spCImage sp = MakePicture(IMAGE_FORMAT_RGB24);
		TList_Vector<uint8> lBytes;
		CCFile File;
		File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		// 0.6f here and 60 in the plain libjpeg encoder are the same quality on two scales.
		CImageIO_JPG::WriteJPG(&File, sp, false, 0.6f);
		File.Close();
		return std::vector<uint8_t>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
	}();
	return s_l;
}

void BM_JPEG_Read_ImageIO(benchmark::State& _State)
{
	std::vector<uint8_t>& l = JpegStream();
	CImage Img;
	for (auto _ : _State)
	{
		CCFile File;
		File.Open(l.data(), int(l.size()), int(l.size()));
		CImageIO_JPG::ReadJPG(&File, &Img, false);
		benchmark::DoNotOptimize(Img.GetWidth());
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * N * N * 3);
}
BENCHMARK(BM_JPEG_Read_ImageIO)->Unit(benchmark::kMillisecond);

void BM_JPEG_Read_libjpeg(benchmark::State& _State)
{
	std::vector<uint8_t>& l = JpegStream();
	std::vector<uint8_t> lPixels(size_t(N) * N * 3);
	for (auto _ : _State)
	{
		NPlainJpeg::Decode(l.data(), l.size(), lPixels);
		benchmark::DoNotOptimize(lPixels.data());
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * N * N * 3);
}
BENCHMARK(BM_JPEG_Read_libjpeg)->Unit(benchmark::kMillisecond);

void BM_JPEG_Write_ImageIO(benchmark::State& _State)
{
	spCImage sp = MakePicture(IMAGE_FORMAT_RGB24);
	for (auto _ : _State)
	{
		// A new, empty list each pass, so growing the output is part of the measured time.
		TList_Vector<uint8> lBytes;
		CCFile File;
		File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		CImageIO_JPG::WriteJPG(&File, sp, false, 0.6f);
		File.Close();
		benchmark::DoNotOptimize(lBytes.Len());
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * N * N * 3);
}
BENCHMARK(BM_JPEG_Write_ImageIO)->Unit(benchmark::kMillisecond);

void BM_JPEG_Write_libjpeg(benchmark::State& _State)
{
	// The same picture as red, green, blue rows, the layout libjpeg takes.
	spCImage sp = MakePicture(IMAGE_FORMAT_RGB24);
	std::vector<uint8_t> lRgb(size_t(N) * N * 3);
	const uint8_t* pMem = (const uint8_t*)sp->Lock();
	// Reverses the channel order and drops any row padding, before the timing starts. For i =
	// 1025, row 1 and column 1, c = 0 reads byte modulo + 5 into lRgb[3075].
	for (size_t i = 0; i < size_t(N) * N; i++)
		for (int c = 0; c < 3; c++)
			lRgb[i * 3 + c] = pMem[(i / N) * sp->GetModulo() + (i % N) * 3 + 2 - c];
	sp->Unlock();
	for (auto _ : _State)
	{
		// The encoder hands back a buffer that this loop owns and must free on each pass.
		unsigned char* pOut = nullptr;
		unsigned long OutSize = 0;
		NPlainJpeg::Encode(N, N, 3, JCS_RGB, lRgb.data(), 60, &pOut, &OutSize);
		benchmark::DoNotOptimize(OutSize);
		free(pOut);
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * N * N * 3);
}
BENCHMARK(BM_JPEG_Write_libjpeg)->Unit(benchmark::kMillisecond);
} // namespace

ZDK_BENCH_MAIN();
