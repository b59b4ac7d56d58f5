// Level loads of the streamed texture containers against reading the same bytes with
// pread, and S3TC levels built through them against libsquish's decoder. What each
// side does, per texture:
//   - load: the container opens the file, reads the level (the XTC2 container every
//     level of the texture in one pass, level table included) and drops it again; the
//     peer opens the file, preads the same byte ranges, each into a block of its own,
//     closes it and frees the blocks. The container also reads each level's image
//     header before its pixels (one more read per open), which the peer's single
//     pread of the range covers;
//   - build: the container's BuildInto converts level 0 into an RGBA-32 image; the
//     peer preads what the container reads and copies the rows into the same image;
//   - S3TC: a DXT3 level 0 built into RGBA-32 through BuildInto (read, decode,
//     convert); the peer preads it and decodes the blocks with libsquish's
//     single-block decoder on this thread, into the same image.
// The files are written once, to a temporary folder, by the editable container.
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "Raster/MTextureContainer_VirtualXTC2.h"
#include "MFile.h"
#include "MRTC_ObjectManager.h"

#include "BenchMain.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef ZDK_HAVE_SQUISH
#include <squish.h>
#define BENCH_XTC_SQUISH 1
#endif

namespace
{
constexpr int NTEXTURES = 16;
constexpr int SIZE = 256;
constexpr int NLEVELS = 9; // 256 x 256 down to 1 x 1
constexpr int IMAGE_HEADER_BYTES = 24;
constexpr int S3TC_HEADER_BYTES = 16;

// A byte range of a file.
struct CRange
{
	uint32 m_Pos;
	uint32 m_Size;
};

// The written files and, per texture, where its levels lie in them.
struct CFiles
{
	std::string m_Folder;
	std::string m_Plain, m_XTC2, m_S3TC, m_S3TC2;
	// [texture][level]: the stored level (image header included).
	std::vector<std::vector<CRange>> m_lPlainLevels, m_lXTC2Levels, m_lS3TCLevels, m_lS3TC2Levels;
	// [texture]: the XTC2 level table.
	std::vector<CRange> m_lXTC2Tables;
	TPtr<CReferenceCount> m_spContext;

	~CFiles()
	{
		std::error_code Error;
		std::filesystem::remove_all(m_Folder, Error);
	}
};

uint32 Noise(uint32& _Seed)
{
	_Seed = _Seed * 1664525u + 1013904223u;
	return _Seed >> 8;
}

spCImage MakeImage(int _Seed)
{
	spCImage spImage = new CImage;
	spImage->Create(SIZE, SIZE, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	CClipRect Clip = spImage->GetClipRect();
	uint32 Seed = uint32(_Seed) * 7919u + 1;
	for (int y = 0; y < SIZE; y++)
		for (int x = 0; x < SIZE; x++)
			spImage->SetPixel(Clip, CPnt(x, y), CPixel32((x + _Seed * 9) & 255, (y * 3) & 255, (x ^ y) & 255, 128 + (Noise(Seed) & 127)));
	return spImage;
}

// Bytes a stored level takes, measured by reading it.
uint32 StoredSize(CCFile& _File, uint32 _Pos)
{
	_File.Seek(int32(_Pos));
	CImage Level;
	Level.Read(&_File, IMAGE_MEM_SYSTEM | IMAGE_MEM_TEXTURE);
	return uint32(_File.Pos()) - _Pos;
}

std::vector<std::vector<CRange>> LevelsOf(CTextureContainer_Plain* _pTC, const std::string& _Path)
{
	CCFile File;
	File.Open(CStr(_Path.c_str()), FILEMODE_READ | FILEMODE_BINARY);
	std::vector<std::vector<CRange>> l(size_t(_pTC->GetNumTextures()));
	for (int t = 0; t < _pTC->GetNumTextures(); t++)
	{
		CTexture* pTex = _pTC->GetTexture(t, false);
		for (int i = 0; i < pTex->m_nMipmaps; i++)
		{
			const uint32 Pos = i ? pTex->m_lMipMapFilePos[i] : pTex->m_FilePos;
			l[size_t(t)].push_back(CRange{Pos, StoredSize(File, Pos)});
		}
	}
	File.Close();
	return l;
}

const CFiles& Files()
{
	static CFiles s_Files;
	if (!s_Files.m_Folder.empty())
		return s_Files;
	char lTemplate[] = "/tmp/bench_xtc_XXXXXX";
	if (!mkdtemp(lTemplate))
		abort();
	s_Files.m_Folder = lTemplate;
	CTextureContext* pContext = new CTextureContext;
	s_Files.m_spContext = pContext;
	pContext->Create(4096, 0);
	MRTC_GetObjectManager()->RegisterObject(s_Files.m_spContext, "SYSTEM.TEXTURECONTEXT");

	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	for (int t = 0; t < NTEXTURES; t++)
		spTC->AddTexture(MakeImage(t), CTC_TextureProperties(), 0, CStr("t%d", t));
	s_Files.m_Plain = s_Files.m_Folder + "/plain.xtc";
	spTC->WriteXTC(s_Files.m_Plain.c_str());
	s_Files.m_lPlainLevels = LevelsOf(spTC, s_Files.m_Plain);
	s_Files.m_XTC2 = s_Files.m_Folder + "/xtc2.xtc";
	spTC->WriteXTC2(s_Files.m_XTC2.c_str(), nullptr);
	s_Files.m_lXTC2Levels = LevelsOf(spTC, s_Files.m_XTC2);
	for (int t = 0; t < NTEXTURES; t++)
		s_Files.m_lXTC2Tables.push_back(CRange{spTC->GetTexture(t, false)->m_MipTableFilePos, uint32(NLEVELS * 4)});

	// One level each, DXT3 (RGBA-32 sources keep their alpha).
	spCTextureContainer_Plain spS3TC = new CTextureContainer_Plain;
	for (int t = 0; t < NTEXTURES; t++)
		spS3TC->AddTexture(MakeImage(t), CTC_TextureProperties(), 1, CStr("s%d", t));
	spS3TC->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f);
	s_Files.m_S3TC = s_Files.m_Folder + "/s3tc.xtc";
	spS3TC->WriteXTC(s_Files.m_S3TC.c_str());
	s_Files.m_lS3TCLevels = LevelsOf(spS3TC, s_Files.m_S3TC);
	s_Files.m_S3TC2 = s_Files.m_Folder + "/s3tc2.xtc";
	spS3TC->WriteXTC2(s_Files.m_S3TC2.c_str(), nullptr);
	s_Files.m_lS3TC2Levels = LevelsOf(spS3TC, s_Files.m_S3TC2);
	return s_Files;
}

// The streamed containers of the files; _bXTC2 picks the layout, _bS3TC the content.
TPtr<CTextureContainer> OpenContainer(bool _bXTC2, bool _bS3TC)
{
	const CFiles& F = Files();
	if (_bXTC2)
	{
		spCTextureContainer_VirtualXTC2 spV = new CTextureContainer_VirtualXTC2;
		spV->Create(CStr((_bS3TC ? F.m_S3TC2 : F.m_XTC2).c_str()), 0);
		return TPtr<CTextureContainer>(spV.Get());
	}
	spCTextureContainer_VirtualXTC spV = new CTextureContainer_VirtualXTC;
	spV->Create(CStr((_bS3TC ? F.m_S3TC : F.m_Plain).c_str()), 4);
	return TPtr<CTextureContainer>(spV.Get());
}

// Opens, preads each range into a block of its own (as a container holds each level
// in an image of its own), closes. The blocks are freed by Release.
struct CBlocks
{
	std::vector<uint8*> m_lpBlocks;
	const uint8* operator[](size_t _i) const { return m_lpBlocks[_i]; }
	void Release()
	{
		for (uint8* p : m_lpBlocks)
			free(p);
		m_lpBlocks.clear();
	}
};

void PreadRanges(const std::string& _Path, const CRange* _pRanges, int _nRanges, CBlocks& _Blocks)
{
	const int fd = open(_Path.c_str(), O_RDONLY);
	if (fd < 0)
		abort();
	for (int i = 0; i < _nRanges; i++)
	{
		uint8* pBlock = (uint8*)malloc(_pRanges[i].m_Size);
		if (!pBlock || pread(fd, pBlock, _pRanges[i].m_Size, off_t(_pRanges[i].m_Pos)) != ssize_t(_pRanges[i].m_Size))
			abort();
		_Blocks.m_lpBlocks.push_back(pBlock);
	}
	close(fd);
}

// The ranges a container reads for level 0 of texture _t: the level alone (plain
// layout), or the level table and every stored level (XTC2).
std::vector<CRange> RangesOf(const CFiles& _F, bool _bXTC2, int _t)
{
	if (!_bXTC2)
		return {_F.m_lPlainLevels[size_t(_t)][0]};
	std::vector<CRange> l{_F.m_lXTC2Tables[size_t(_t)]};
	l.insert(l.end(), _F.m_lXTC2Levels[size_t(_t)].begin(), _F.m_lXTC2Levels[size_t(_t)].end());
	return l;
}

int64 BytesOf(const std::vector<std::vector<CRange>>& _lLevels, bool _bAllLevels)
{
	int64 n = 0;
	for (const auto& l : _lLevels)
		for (size_t i = 0; i < (_bAllLevels ? l.size() : 1); i++)
			n += l[i].m_Size;
	return n;
}

spCImage Target()
{
	spCImage spImage = new CImage;
	spImage->Create(SIZE, SIZE, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	return spImage;
}

// The pixel rows of a stored RGBA-32 level into the image.
void CopyRows(const uint8* _pStored, CImage* _pTarget)
{
	const int Row = _pTarget->GetWidth() * 4;
	uint8* pDest = (uint8*)_pTarget->Lock();
	for (int y = 0; y < _pTarget->GetHeight(); y++)
		memcpy(pDest + size_t(y) * _pTarget->GetModulo(), _pStored + IMAGE_HEADER_BYTES + size_t(y) * Row, size_t(Row));
	_pTarget->Unlock();
	benchmark::DoNotOptimize(pDest);
}

// ---------------------------------------------------------------------------------
// Level loads
// ---------------------------------------------------------------------------------
void BM_XTC_Load_Container(benchmark::State& _State)
{
	const bool bXTC2 = _State.range(0) == 2;
	TPtr<CTextureContainer> spV = OpenContainer(bXTC2, false);
	for (auto _ : _State)
		for (int t = 0; t < NTEXTURES; t++)
		{
			benchmark::DoNotOptimize(spV->GetTexture(t, 0));
			if (bXTC2)
				spV->ReleaseTextureAllMipmaps(t);
			else
				spV->ReleaseTexture(t, 0);
		}
	const CFiles& F = Files();
	_State.SetBytesProcessed(int64_t(_State.iterations()) * (bXTC2 ? BytesOf(F.m_lXTC2Levels, true) : BytesOf(F.m_lPlainLevels, false)));
}
BENCHMARK(BM_XTC_Load_Container)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_XTC_Load_Pread(benchmark::State& _State)
{
	const bool bXTC2 = _State.range(0) == 2;
	const CFiles& F = Files();
	CBlocks Blocks;
	for (auto _ : _State)
		for (int t = 0; t < NTEXTURES; t++)
		{
			const std::vector<CRange> lRanges = RangesOf(F, bXTC2, t);
			PreadRanges(bXTC2 ? F.m_XTC2 : F.m_Plain, lRanges.data(), int(lRanges.size()), Blocks);
			benchmark::DoNotOptimize(Blocks[0]);
			Blocks.Release();
		}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * (bXTC2 ? BytesOf(F.m_lXTC2Levels, true) : BytesOf(F.m_lPlainLevels, false)));
}
BENCHMARK(BM_XTC_Load_Pread)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------
// Builds of level 0 into an RGBA-32 image
// ---------------------------------------------------------------------------------
void BM_XTC_Build_Container(benchmark::State& _State)
{
	TPtr<CTextureContainer> spV = OpenContainer(_State.range(0) == 2, false);
	spCImage spTarget = Target();
	CImage* lpTargets[1] = {spTarget};
	for (auto _ : _State)
		for (int t = 0; t < NTEXTURES; t++)
		{
			spV->BuildInto(t, lpTargets, 1, IMAGE_CONVERT_RGBA, 0);
			spV->ReleaseTextureAllMipmaps(t);
		}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NTEXTURES * SIZE * SIZE);
}
BENCHMARK(BM_XTC_Build_Container)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_XTC_Build_Pread(benchmark::State& _State)
{
	const CFiles& F = Files();
	const bool bXTC2 = _State.range(0) == 2;
	spCImage spTarget = Target();
	CBlocks Blocks;
	for (auto _ : _State)
		for (int t = 0; t < NTEXTURES; t++)
		{
			// What the container reads: the XTC2 one reads every level of the texture.
			const std::vector<CRange> lRanges = RangesOf(F, bXTC2, t);
			PreadRanges(bXTC2 ? F.m_XTC2 : F.m_Plain, lRanges.data(), int(lRanges.size()), Blocks);
			CopyRows(Blocks[bXTC2 ? 1 : 0], spTarget);
			Blocks.Release();
		}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NTEXTURES * SIZE * SIZE);
}
BENCHMARK(BM_XTC_Build_Pread)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------
// S3TC levels
// ---------------------------------------------------------------------------------
void BM_XTC_S3TC_Container(benchmark::State& _State)
{
	TPtr<CTextureContainer> spV = OpenContainer(_State.range(0) == 2, true);
	spCImage spTarget = Target();
	CImage* lpTargets[1] = {spTarget};
	for (auto _ : _State)
		for (int t = 0; t < NTEXTURES; t++)
		{
			spV->BuildInto(t, lpTargets, 1, IMAGE_CONVERT_RGBA, 0);
			spV->ReleaseTextureAllMipmaps(t);
		}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NTEXTURES * SIZE * SIZE);
}
BENCHMARK(BM_XTC_S3TC_Container)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

#ifdef BENCH_XTC_SQUISH
// DXT3 blocks, block by block through libsquish's single-block decoder, into the image.
void SquishDecodeInto(const uint8* _pBlocks, CImage* _pTarget)
{
	uint8* pDest = (uint8*)_pTarget->Lock();
	const int Modulo = _pTarget->GetModulo();
	for (int by = 0; by < SIZE; by += 4)
		for (int bx = 0; bx < SIZE; bx += 4)
		{
			uint8 lTile[64];
			squish::Decompress(lTile, _pBlocks, squish::kDxt3);
			for (int y = 0; y < 4; y++)
				memcpy(pDest + size_t(by + y) * Modulo + size_t(bx) * 4, lTile + 16 * y, 16);
			_pBlocks += 16;
		}
	_pTarget->Unlock();
	benchmark::DoNotOptimize(pDest);
}

void BM_XTC_S3TC_Squish(benchmark::State& _State)
{
	const CFiles& F = Files();
	const bool bXTC2 = _State.range(0) == 2;
	spCImage spTarget = Target();
	CBlocks Blocks;
	for (auto _ : _State)
		for (int t = 0; t < NTEXTURES; t++)
		{
			const CRange& Level0 = (bXTC2 ? F.m_lS3TC2Levels : F.m_lS3TCLevels)[size_t(t)][0];
			PreadRanges(bXTC2 ? F.m_S3TC2 : F.m_S3TC, &Level0, 1, Blocks);
			SquishDecodeInto(Blocks[0] + IMAGE_HEADER_BYTES + S3TC_HEADER_BYTES, spTarget);
			Blocks.Release();
		}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NTEXTURES * SIZE * SIZE);
}
BENCHMARK(BM_XTC_S3TC_Squish)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
#endif
} // namespace

ZDK_BENCH_MAIN();
