// What the sample run writes, read back by the engine's own readers. The test runs the
// sample script (tools/run-samples.sh, what `make run` runs) with the built zdk once
// for each platform into a folder of its own, then walks every file the run added and
// reads it with the reader the engine loads that kind of file with, comparing counts
// and sizes with what the file's own tables say was written (directory counts, level
// chains, lump headers, block tables) and, where the file copies source data, with the
// source. A file of a kind the test has no reader for fails it, so a sample added later
// is either read back or seen.
#include "MDataFile.h"
#include "MFile.h"
#include "MFile_XDF.h"
#include "MRTC_ByteOrder.h"
#include "MDA_KeyContainer.h"
#include "Misc/MRegistry_Compiled.h"
#include "Raster/MRC_Font.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "Raster/MTextureContainer_VirtualXTC2.h"
#include "Sound/MWaveContainer.h"
#include "Sound/MWaveform.h"
#include "WModel_Multi.h"
#include "WTriMesh.h"
#include "XWWorld.h"
#include "XWBSPModel.h"
#include "XWBSP_LightSample.h"
#include "XRBlockNav.h"
#include "XRNavGraph.h"
#include "XRSurf.h"

#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "Shared/Ulv/MSystem/Sound/WaveSupport.h"
#include "SurfaceContextScope.h"
#include "XRAnimGraph.h"
#include "TestSupport.h"
#include "TestRenderContext.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using NTestSupport::MessageOf;

namespace
{
const char* const g_lPlatforms[] = {"pc", "xbox", "ps2", "gamecube"};

// The files of the run's state folder (the script keeps it in the output folder).
const std::set<std::string> g_StateFiles = {"Environment.cfg", "Options.cfg", "NQX_LOG_ZDK.TXT", "USERDATA.TXT",
	"NQXFileUsage.txt", "NQX_ERR.TXT", "Waves.wul", "Textures.tul", "zdk.lock", "COMPILE.XSC", "LIGHT.XSC"};

std::string Lower(std::string _s)
{
	for (char& c : _s)
		c = char(tolower((unsigned char)c));
	return _s;
}

// One platform's run: its output folder and the script's exit status.
struct CRun
{
	std::string m_Platform;
	std::string m_Out;
	int m_Exit = -1;
};

// The runs of every platform, made once for the program (the four run side by side).
class CRuns
{
public:
	NTestSupport::CTempFolder m_Temp;
	std::vector<CRun> m_lRuns;

	CRuns()
	{
		const std::string Build = fs::path(ZDK_EXECUTABLE).parent_path().parent_path().string();
		for (const char* pPlatform : g_lPlatforms)
			m_lRuns.push_back({pPlatform, m_Temp / pPlatform});
		std::vector<std::thread> lThreads;
		for (CRun& Run : m_lRuns)
			lThreads.emplace_back([&Run, Build] {
				const std::string Command = "ZDK_SAMPLES_OUT='" + Run.m_Out + "' ZDK_SAMPLES_PLATFORM=" + Run.m_Platform +
											" bash '" ZDK_SOURCE_DIR "/tools/run-samples.sh' '" + Build + "' >'" + Run.m_Out +
											".log' 2>&1";
				Run.m_Exit = std::system(Command.c_str());
			});
		for (std::thread& Thread : lThreads)
			Thread.join();
	}
	static CRuns& Get()
	{
		static CRuns s_Runs;
		return s_Runs;
	}
};

// The files a run added to the copy of samples/ (relative paths), the state folder's
// files left out.
std::vector<std::string> Outputs(const std::string& _Out)
{
	const fs::path Samples = fs::path(ZDK_SOURCE_DIR) / "samples";
	std::vector<std::string> lFiles;
	for (auto& Entry : fs::recursive_directory_iterator(_Out))
	{
		if (!Entry.is_regular_file())
			continue;
		const std::string Rel = fs::relative(Entry.path(), _Out).string();
		if (g_StateFiles.count(Rel) || fs::exists(Samples / Rel))
			continue;
		lFiles.push_back(Rel);
	}
	std::sort(lFiles.begin(), lFiles.end());
	return lFiles;
}

// The side of level _iLevel in a chain whose level 0 has side 2^_Log2, and whether a
// stored side fits it: equal, or (GameCube) grown to a power of two of at most 16.
int ChainSide(int _Side0, int _iLevel)
{
	return std::max(1, _Side0 >> _iLevel);
}
bool SideFits(int _Stored, int _Chain, bool _bGameCube)
{
	return _Stored == _Chain || (_bGameCube && _Stored > _Chain && _Stored <= 16 && (_Stored & (_Stored - 1)) == 0);
}

// Every level of every texture of a container through the container interface: the
// description's chain, each level's size.
void CheckLevels(CTextureContainer* _pTC, const std::string& _What, bool _bGameCube, const std::vector<int>& _liFirstLevel)
{
	for (int i = 0; i < _pTC->GetNumLocal(); i++)
	{
		CImage Desc;
		int nLevels = 0;
		_pTC->GetTextureDesc(i, &Desc, nLevels);
		const std::string What = _What + " texture " + _pTC->GetName(i).Str();
		EXPECT_GE(nLevels, 1) << What;
		const int iFirst = i < int(_liFirstLevel.size()) ? _liFirstLevel[i] : 0;
		for (int l = iFirst; l < nLevels; l++)
		{
			const std::string Level = What + " level " + std::to_string(l);
			EXPECT_EQ(MessageOf([&] {
				CImage* pLevel = _pTC->GetTexture(i, l);
				ASSERT_NE(pLevel, nullptr) << Level;
				EXPECT_TRUE(SideFits(pLevel->GetWidth(), ChainSide(Desc.GetWidth(), l), _bGameCube)) << Level << " " << pLevel->GetWidth();
				EXPECT_TRUE(SideFits(pLevel->GetHeight(), ChainSide(Desc.GetHeight(), l), _bGameCube)) << Level << " " << pLevel->GetHeight();
				_pTC->ReleaseTexture(i, l);
			}),
				"")
				<< Level;
		}
	}
}

// The streamed XTC2 reader, with the first stored level of each directory record.
struct CXTC2Peek : public CTextureContainer_VirtualXTC2
{
	int FirstLevel(int _i) { return Entry(_i).GetFirstLevel(); }
};

// A texture container: the streamed reader of its layout, with the directory's count
// and each texture's stored level count from the data file's own entries.
void CheckXTC(const std::string& _Path, bool _bGameCube)
{
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	DFile.PushPosition();
	const bool bXTC2 = DFile.GetNext("IMAGEDIRECTORY5");
	const int nWritten = bXTC2 ? DFile.GetUserData() : 0;
	// The reader looks the directory up itself, from where the file stands.
	DFile.PopPosition();
	if (bXTC2)
	{
		TPtr<CXTC2Peek> spV = new CXTC2Peek;
		spV->Create(&DFile, 0);
		DFile.Close();
		ASSERT_EQ(spV->GetNumLocal(), nWritten) << _Path;
		// Levels above the first stored one (picture-mip) are not in the file.
		std::vector<int> liFirst;
		for (int i = 0; i < nWritten; i++)
			liFirst.push_back(spV->FirstLevel(i));
		CheckLevels(spV, _Path, _bGameCube, liFirst);
		return;
	}
	// The plain layout: an "IMAGE" sub-directory per texture, a "MIPMAP" entry per level.
	DFile.Close();
	DFile.Open(_Path.c_str());
	std::vector<int> lnLevels;
	int nDirectory = -1;
	ASSERT_TRUE(DFile.GetNext("IMAGELIST") && DFile.GetSubDir()) << _Path;
	if (DFile.GetNext("IMAGEDIRECTORY4"))
		nDirectory = DFile.GetUserData();
	while (DFile.GetNext("IMAGE"))
	{
		int nLevels = 0;
		if (DFile.GetSubDir())
		{
			// A texture's name is stored as an entry named by the name itself (user word
			// -1, no data): a texture named "MIPMAP" has one more such entry, no level.
			while (DFile.GetNext("MIPMAP"))
				if (!(DFile.GetUserData() == -1 && DFile.GetEntrySize() == 0))
					nLevels++;
			DFile.GetParent();
		}
		lnLevels.push_back(nLevels);
	}
	DFile.Close();
	EXPECT_EQ(nDirectory, int(lnLevels.size())) << _Path;
	spCTextureContainer_VirtualXTC spV = new CTextureContainer_VirtualXTC;
	spV->Create(CStr(_Path.c_str()), 4);
	ASSERT_EQ(spV->GetNumLocal(), int(lnLevels.size())) << _Path;
	for (int i = 0; i < spV->GetNumLocal(); i++)
	{
		int nLevels = 0;
		CImage Desc;
		spV->GetTextureDesc(i, &Desc, nLevels);
		EXPECT_EQ(nLevels, lnLevels[i]) << _Path << " texture " << i;
	}
	CheckLevels(spV, _Path, _bGameCube, {});
}

// A WAD2 archive: the lump directory read by hand, the textures through the reader;
// one texture per picture lump, each of the size its lump header gives.
void CheckWAD(const std::string& _Path)
{
	const std::vector<uint8> lBytes = NTestSupport::ReadBytes(_Path);
	ASSERT_GE(lBytes.size(), 12u) << _Path;
	ASSERT_EQ(std::string(lBytes.begin(), lBytes.begin() + 4), "WAD2") << _Path;
	auto Get32 = [&](size_t _Pos) {
		EXPECT_LE(_Pos + 4, lBytes.size()) << _Path;
		return _Pos + 4 <= lBytes.size() ? int32(MRTC_LoadLE32(lBytes.data() + _Pos)) : 0;
	};
	const int nLumps = Get32(4), DirPos = Get32(8);
	std::vector<std::pair<int, int>> lSizes;
	for (int i = 0; i < nLumps; i++)
	{
		const size_t Rec = size_t(DirPos) + size_t(i) * 32;
		const int Pos = Get32(Rec);
		ASSERT_LE(Rec + 13, lBytes.size()) << _Path;
		// Type 0x44: a picture (a name, width, height and four level offsets).
		if (lBytes[Rec + 12] == 0x44)
			lSizes.push_back({Get32(size_t(Pos) + 16), Get32(size_t(Pos) + 20)});
	}
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	ASSERT_EQ(MessageOf([&] { spTC->AddFromWAD(CStr(_Path.c_str())); }), "") << _Path;
	ASSERT_EQ(spTC->GetNumTextures(), int(lSizes.size())) << _Path;
	for (int i = 0; i < int(lSizes.size()); i++)
	{
		CImage* pLevel0 = spTC->GetTexture(i, 0);
		EXPECT_EQ(pLevel0->GetWidth(), lSizes[i].first) << _Path << " " << i;
		EXPECT_EQ(pLevel0->GetHeight(), lSizes[i].second) << _Path << " " << i;
	}
}

// A surface container: as many surfaces as its "SURFACES" entry says, the entry read
// to its end, and the registry loading the folder finds each by name.
void CheckXSU(const std::string& _Path)
{
	NTestSupport::CSurfaceContextScope SC;
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	ASSERT_TRUE(DFile.GetNext("SURFACES")) << _Path;
	const int nWritten = DFile.GetUserData();
	const int64 End = int64(DFile.GetFile()->Pos()) + DFile.GetEntrySize();
	TList_Vector<spCXW_Surface> lspSurfaces;
	CXW_Surface::Read(DFile.GetFile().Get(), lspSurfaces, nWritten);
	EXPECT_EQ(DFile.GetFile()->Pos(), End) << _Path;
	DFile.Close();
	ASSERT_EQ(lspSurfaces.Len(), nWritten) << _Path;
	for (int i = 0; i < lspSurfaces.Len(); i++)
		EXPECT_GT(lspSurfaces[i]->GetNumSequences(), 0) << _Path << " " << lspSurfaces[i]->m_Name.Str();
}

// A font: every character the font holds has its glyph in the font's texture container.
void CheckXFC(const std::string& _Path)
{
	spCRC_Font spFont = new CRC_Font;
	ASSERT_EQ(MessageOf([&] { spFont->ReadFromXFC(CStr(_Path.c_str())); }), "") << _Path;
	ASSERT_GT(spFont->m_lChars.Len(), 0) << _Path;
	ASSERT_TRUE(spFont->m_spTC) << _Path;
	const int nTextures = spFont->m_spTC->GetNumLocal();
	EXPECT_GT(nTextures, 0) << _Path;
	for (int i = 0; i < spFont->m_lChars.Len(); i++)
	{
		const CRC_FontChar& Char = spFont->m_lChars[i];
		EXPECT_LT(Char.m_iTexture, nTextures) << _Path << " char " << Char.m_Char;
	}
	EXPECT_GT(spFont->GetOriginalSize(), 0.0f) << _Path;
}

// A wave container: as many waves as its wave table says, each with channels and
// frames (the rate is the codec's, in the coded data); a wave whose codec decodes on
// this machine gives back the frames and channels its record says.
void CheckXWC(const std::string& _Path)
{
	NTestSupport::CSystemScope System;
	NWaveTest::CWaveContextScope WC;
	spCWaveContainer_Plain spWC = new CWaveContainer_Plain;
	ASSERT_EQ(MessageOf([&] { spWC->AddZdk(CStr(_Path.c_str()), false); }), "") << _Path;
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	ASSERT_TRUE(DFile.GetNext("WAVEINFO")) << _Path;
	const int nWritten = DFile.GetUserData();
	DFile.Close();
	ASSERT_EQ(spWC->GetWaveCount(), nWritten) << _Path;
	ASSERT_GT(nWritten, 0) << _Path;
	for (int i = 0; i < spWC->GetWaveCount(); i++)
	{
		CWaveform* pWave = spWC->GetWaveform(i);
		const std::string What = _Path + " wave " + spWC->GetName(i).Str();
		ASSERT_NE(pWave, nullptr) << What;
		EXPECT_GE(pWave->WT_GetChnCount(), 1) << What;
		EXPECT_GT(pWave->WT_GetSampleCount(), 0) << What;
		// A codec that decodes only on its console refuses with a clear error; one that
		// decodes gives every frame back, never fewer in silence.
		CWaveform Back;
		if (MessageOf([&] { pWave->Decompress(&Back); }) != "")
			continue;
		EXPECT_EQ(Back.WT_GetChnCount(), pWave->WT_GetChnCount()) << What;
		EXPECT_EQ(Back.WT_GetSampleCount(), pWave->WT_GetSampleCount()) << What;
	}
}

// A model: it loads with every level of detail; every cluster has triangles whose
// corners name vertices of the cluster and a surface of the model.
void CheckXMD(const std::string& _Path)
{
	NTestSupport::CSystemScope System;
	NTestSupport::CRenderEnv Render(4096, 4096);
	NTestSupport::CSurfaceContextScope SC;
	TPtr<CXR_Model_TriangleMesh> spModel = new CXR_Model_TriangleMesh;
	spModel->Create(nullptr);
	ASSERT_EQ(MessageOf([&] {
		spModel->Read(CStr(_Path.c_str()));
		spModel->LoadAll();
	}),
		"")
		<< _Path;
	ASSERT_GT(spModel->m_lspClusters.Len(), 0) << _Path;
	int nTriangles = 0;
	for (int c = 0; c < spModel->m_lspClusters.Len(); c++)
	{
		CTM_Cluster* pCluster = spModel->GetCluster(c);
		const int nVertices = pCluster->GetNumVertices();
		const std::string What = _Path + " cluster " + std::to_string(c);
		EXPECT_GT(nVertices, 0) << What;
		EXPECT_LT(int(pCluster->m_iSurface), spModel->m_lspSurfaces.Len()) << What;
		// Triangles of 16-bit or of 32-bit corners, whichever the cluster holds.
		for (int t = 0; t < pCluster->m_lTriangles.Len(); t++)
			for (int k = 0; k < 3; k++)
				ASSERT_LT(int(pCluster->m_lTriangles[t].m_iV[k]), nVertices) << What << " triangle " << t;
		for (int t = 0; t < pCluster->m_lTriangles32.Len(); t++)
			for (int k = 0; k < 3; k++)
				ASSERT_LT(int64(pCluster->m_lTriangles32[t].m_iV[k]), nVertices) << What << " triangle " << t;
		nTriangles += std::max(pCluster->m_lTriangles.Len(), pCluster->m_lTriangles32.Len());
	}
	EXPECT_GT(nTriangles, 0) << _Path;
}

// A compiled world: the world compiler's reader takes every model and entity, and the
// run-time multi model loads as many models; a transit zone holds entities only.
void CheckXW(const std::string& _Path, bool _bZone)
{
	NTestSupport::CSystemScope System;
	NTestSupport::CRenderEnv Render(4096, 4096);
	NTestSupport::CSurfaceContextScope SC;
	TPtr<CXWorld> spWorld = new CXWorld;
	ASSERT_EQ(MessageOf([&] { spWorld->Read(CStr(_Path.c_str())); }), "") << _Path;
	EXPECT_GT(spWorld->m_lspObjectAttributes.Len(), 0) << _Path;
	if (_bZone)
	{
		EXPECT_EQ(spWorld->m_lspModels.Len(), 0) << _Path;
		return;
	}
	ASSERT_GT(spWorld->m_lspModels.Len(), 0) << _Path;
	EXPECT_GT(spWorld->m_lspModels[0]->m_lFaces.Len(), 0) << _Path;
	EXPECT_TRUE(spWorld->m_spNavGrid) << _Path;
	CXR_Model_Multi Multi;
	ASSERT_TRUE(Multi.CreateFromXW(_Path.c_str())) << _Path;
	EXPECT_EQ(Multi.m_lspModels.Len(), spWorld->m_lspModels.Len()) << _Path;
}

// A compiled registry: as many nodes as its node table says, all under the root.
void CheckXCR(const std::string& _Path)
{
	TPtr<CRegistryCompiled> spReg = new CRegistryCompiled;
	ASSERT_EQ(MessageOf([&] { spReg->Read_XCR(_Path.c_str()); }), "") << _Path;
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	ASSERT_TRUE(DFile.GetNext("XCR_REGISTRYNODES")) << _Path;
	const int nWritten = DFile.GetUserData();
	DFile.Close();
	EXPECT_EQ(spReg->GetNumNodes(), nWritten) << _Path;
	EXPECT_GT(nWritten, 1) << _Path;
	ASSERT_TRUE(spReg->GetRoot()) << _Path;
	EXPECT_EQ(spReg->GetRoot()->GetNumNodes_r(), nWritten) << _Path;
}

// The file a recorded name means below _Base: the engine's names separate folders with
// a backslash and ignore case.
std::string FindNoCase(const std::string& _Base, const std::string& _Name)
{
	fs::path At = _Base;
	size_t Start = 0;
	while (Start <= _Name.size())
	{
		size_t End = _Name.find_first_of("\\/", Start);
		if (End == std::string::npos)
			End = _Name.size();
		const std::string Piece = _Name.substr(Start, End - Start);
		Start = End + 1;
		if (Piece.empty() || Piece == ".")
			continue;
		fs::path Next = At / Piece;
		if (!fs::exists(Next) && fs::is_directory(At))
			for (auto& Entry : fs::directory_iterator(At))
				if (Lower(Entry.path().filename().string()) == Lower(Piece))
					Next = Entry.path();
		At = Next;
	}
	return At.string();
}

// A read-order archive: its tables read and checked, and every block's data equal to
// the bytes of the file range it was packed from (names relative to the output, or to
// the game folder for the recordings of a game's "XDF" folder).
void CheckArchive(std::string _Out, const std::string& _Path)
{
	const fs::path Folder = fs::path(_Path).parent_path();
	if (Lower(Folder.filename().string()) == "xdf")
		_Out = Folder.parent_path().string();
	CCFile File;
	File.Open(CStr(_Path.c_str()), FILEMODE_READ | FILEMODE_BINARY);
	CXDF XDF;
	ASSERT_EQ(MessageOf([&] {
		XDF.Read(&File);
		XDF.CheckArchive(XDF.GetTablesSize(), File.Length());
	}),
		"")
		<< _Path;
	const std::vector<uint8> lArchive = NTestSupport::ReadBytes(_Path);
	ASSERT_GT(XDF.GetNumBlocks(), 0) << _Path;
	for (int b = 0; b < XDF.GetNumBlocks(); b++)
	{
		CXDF::CXDF_Block* pBlock = XDF.GetBlock(b);
		const std::string Name = XDF.GetFileName(XDF.GetFile(pBlock->m_iFile)->m_iName);
		const std::vector<uint8> lSource = NTestSupport::ReadBytes(FindNoCase(_Out, Name));
		ASSERT_LE(size_t(pBlock->m_SourceOffset) + size_t(pBlock->m_Length), lSource.size()) << _Path << " " << Name;
		ASSERT_LE(size_t(pBlock->m_DataOffset) + size_t(pBlock->m_Length), lArchive.size()) << _Path << " " << Name;
		EXPECT_TRUE(std::equal(lSource.begin() + pBlock->m_SourceOffset, lSource.begin() + pBlock->m_SourceOffset + pBlock->m_Length,
			lArchive.begin() + pBlock->m_DataOffset))
			<< _Path << " block " << b;
	}
}

// A data file of entries only: its tree walks to the end, every entry inside the file.
int WalkEntries(CDataFile& _DFile, int64 _Length, const std::string& _Path)
{
	int nEntries = 0;
	for (const char* pName = _DFile.GetNext(); pName && *pName; pName = _DFile.GetNext())
	{
		nEntries++;
		EXPECT_LE(int64(_DFile.GetFile()->Pos()) + _DFile.GetEntrySize(), _Length) << _Path << " " << pName;
		if (_DFile.GetSubDir())
		{
			nEntries += WalkEntries(_DFile, _Length, _Path);
			_DFile.GetParent();
		}
	}
	return nEntries;
}

// A data file: an image list reads as the textures its entries hold; any other is
// walked entry by entry.
void CheckXDF(const std::string& _Path)
{
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	if (DFile.GetNext("IMAGELIST") && DFile.GetSubDir())
	{
		int nImages = 0;
		DFile.PushPosition();
		while (DFile.GetNext("IMAGE"))
			nImages++;
		DFile.PopPosition();
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		ASSERT_EQ(MessageOf([&] { spTC->AddFromImageList(&DFile); }), "") << _Path;
		DFile.Close();
		EXPECT_GT(nImages, 0) << _Path;
		EXPECT_EQ(spTC->GetNumTextures(), nImages) << _Path;
		CheckLevels(spTC, _Path, false, {});
		return;
	}
	DFile.Close();
	CDataFile Walk;
	Walk.Open(_Path.c_str());
	EXPECT_GT(WalkEntries(Walk, int64(fs::file_size(_Path)), _Path), 0) << _Path;
	Walk.Close();
}

// A folder listing (dirtree.ps2): "D <n> <name>" for a folder, "F <size> <name>" for a
// file; every file listed has the size of the file beside the listing.
void CheckDirTree(const std::string& _Path)
{
	const std::string Text = NTestSupport::ReadFile(_Path);
	const fs::path Folder = fs::path(_Path).parent_path();
	size_t At = 0;
	int nFiles = 0;
	while (At < Text.size())
	{
		size_t End = Text.find('\n', At);
		if (End == std::string::npos)
			End = Text.size();
		const std::string Line = Text.substr(At, End - At);
		At = End + 1;
		if (Line.size() < 2 || Line[0] != 'F')
			continue;
		const size_t Space = Line.find(' ', 2);
		ASSERT_NE(Space, std::string::npos) << _Path << ": " << Line;
		const fs::path File = Folder / Line.substr(Space + 1);
		ASSERT_TRUE(fs::exists(File)) << _Path << ": " << Line;
		EXPECT_EQ(std::stoll(Line.substr(2, Space - 2)), int64(fs::file_size(File))) << _Path << ": " << Line;
		nFiles++;
	}
	EXPECT_GT(nFiles, 0) << _Path;
}

// A recording of a level load: the archive built from it lies beside it.
void CheckRecording(const std::string& _Path)
{
	EXPECT_GT(fs::file_size(_Path), 0u) << _Path;
	EXPECT_TRUE(fs::exists(fs::path(_Path).replace_extension(".XDF"))) << _Path;
}

// A memory report the game's server writes after a world change: text naming the
// world played, or the game's totals.
void CheckMemoryReport(const std::string& _Path)
{
	const std::string Text = NTestSupport::ReadFile(_Path);
	EXPECT_TRUE(Text.find("tworooms") != std::string::npos || Text.find("summary") != std::string::npos) << _Path;
}

// A text output: a copy of a sample file (same bytes as a file of the samples), or a
// key script the engine's script reader reads.
void CheckText(const std::string& _Path)
{
	const std::string Text = NTestSupport::ReadFile(_Path);
	const std::string Name = Lower(fs::path(_Path).stem().string());
	for (auto& Entry : fs::recursive_directory_iterator(fs::path(ZDK_SOURCE_DIR) / "samples"))
		if (Entry.is_regular_file() && Lower(Entry.path().stem().string()) == Name && NTestSupport::ReadFile(Entry.path().string()) == Text)
			return;
	TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
	ASSERT_EQ(MessageOf([&] { spRoot->ReadFromScript(CStr(_Path.c_str())); }), "") << _Path;
	EXPECT_GT(spRoot->GetNumChildren(), 0) << _Path;
}

// A compiled animation graph: read back and checked by the graph's reader (which
// writes its own " (Read).log" beside it, removed again here).
void CheckXAG(const std::string& _Path)
{
	spCXRAG spGraph = new CXRAG;
	EXPECT_TRUE(spGraph->ReadFile(CStr(_Path.c_str()))) << _Path;
	EXPECT_GT(spGraph->GetNumStates(), 0) << _Path;
	EXPECT_EQ(spGraph->CheckConsistency(false), CStr()) << _Path;
	std::error_code Ec;
	fs::remove(fs::path(_Path).replace_extension().string() + " (Read).log", Ec);
}

// A text dump of a compiled graph, beside the graph it describes (the compiler's, or
// the one the game's reader writes when a level loads the graph).
void CheckGraphLog(const std::string& _Path)
{
	std::string Stem = fs::path(_Path).stem().string();
	if (Stem.size() > 8 && Stem.substr(Stem.size() - 8) == " (Write)")
		Stem.resize(Stem.size() - 8);
	else if (Stem.size() > 7 && Stem.substr(Stem.size() - 7) == " (Read)")
		Stem.resize(Stem.size() - 7);
	bool bGraph = false;
	for (const auto& Entry : fs::directory_iterator(fs::path(_Path).parent_path()))
		bGraph |= Lower(Entry.path().filename().string()) == Lower(Stem + ".xag");
	EXPECT_TRUE(bGraph) << _Path;
	EXPECT_EQ(NTestSupport::ReadFile(_Path).rfind("AnimGraph ", 0), 0u) << _Path;
}

class SampleReadBack : public ::testing::TestWithParam<const char*>
{
};
} // namespace

// Every file a platform's run adds is read back by its reader.
TEST_P(SampleReadBack, EveryOutputReadsBack)
{
	const CRuns& Runs = CRuns::Get();
	const CRun* pRun = nullptr;
	for (const CRun& Run : Runs.m_lRuns)
		if (Run.m_Platform == GetParam())
			pRun = &Run;
	ASSERT_TRUE(pRun);
	ASSERT_EQ(pRun->m_Exit, 0) << NTestSupport::ReadFile(pRun->m_Out + ".log");
	const bool bGameCube = pRun->m_Platform == std::string("gamecube");

	NTextureTest::CContextScope TC;
	const std::map<std::string, std::function<void(const std::string&)>> lReaders = {
		{".xtc", [&](const std::string& _Path) { CheckXTC(_Path, bGameCube); }},
		{".wad", CheckWAD},
		{".xsu", CheckXSU},
		{".xfc", CheckXFC},
		{".xwc", CheckXWC},
		{".zdk", CheckXWC}, // the wave container as the game's resources scan for it
		{".xmd", CheckXMD},
		{".xcr", CheckXCR},
		{".xdf", [&](const std::string& _Path) {
			 // A read-order archive has no signature: it is the one beside its recording.
			 if (fs::exists(fs::path(_Path).replace_extension(".xdl")) || fs::exists(fs::path(_Path).replace_extension(".XDL")))
				 CheckArchive(pRun->m_Out, _Path);
			 else
				 CheckXDF(_Path);
		 }},
		{".ps2", CheckDirTree},
		{".txt", [](const std::string& _Path) {
			 if (Lower(fs::path(_Path).parent_path().filename().string()) == "memusage")
				 CheckMemoryReport(_Path);
			 else
				 CheckText(_Path);
		 }},
		{".xdl", CheckRecording},
		{".xag", CheckXAG},
		{".log", CheckGraphLog},
		{".xw", [](const std::string& _Path) { CheckXW(_Path, false); }},
		{".xtz", [](const std::string& _Path) { CheckXW(_Path, true); }},
	};
	const std::vector<std::string> lOutputs = Outputs(pRun->m_Out);
	ASSERT_FALSE(lOutputs.empty());
	std::set<std::string> Kinds;
	for (const std::string& Rel : lOutputs)
	{
		SCOPED_TRACE(Rel);
		const std::string Ext = Lower(fs::path(Rel).extension().string());
		auto Reader = lReaders.find(Ext);
		if (Reader == lReaders.end())
		{
			ADD_FAILURE() << "No read-back check for " << Rel << " (" << Ext << ")";
			continue;
		}
		Kinds.insert(Ext);
		const auto Raised = NTestSupport::RaisedOf([&] { Reader->second(pRun->m_Out + "/" + Rel); });
		EXPECT_EQ(Raised.first, "") << Rel << " (" << Raised.second << ")";
	}
	// The writers the samples exercise today: each kind was written and read back.
	for (const char* pKind : {".xtc", ".wad", ".xsu", ".xfc", ".xwc", ".xmd", ".xcr", ".xdf", ".xag", ".xw", ".xtz"})
		EXPECT_TRUE(Kinds.count(pKind)) << "the run wrote no " << pKind;
	// The level-load recordings.
	EXPECT_TRUE(Kinds.count(".xdl"));
}

// The precache step played both missions of the sample game flow and the last pass,
// each recording its server's and its client's level load, built into archives; the
// step's keys read 0 in the environment file afterwards. The console platforms' texture
// detail goes through their recording render context (its "r_picmip" keys, all 0 after
// the last pass); PC has none. The GameCube plays worlds whose textures were converted
// to its tile layouts first.
TEST_P(SampleReadBack, ThePrecacheStepRecordsEveryMission)
{
	const CRun* pRun = nullptr;
	for (const CRun& Run : CRuns::Get().m_lRuns)
		if (Run.m_Platform == GetParam())
			pRun = &Run;
	ASSERT_TRUE(pRun);
	ASSERT_EQ(pRun->m_Exit, 0);
	const std::string Log = NTestSupport::ReadFile(pRun->m_Out + ".log");
	EXPECT_NE(Log.find("Precaching mission 0: FIRSTROOM"), std::string::npos);
	EXPECT_NE(Log.find("Precaching mission 1: SECONDROOM"), std::string::npos);
	EXPECT_EQ(Log.find("Failed to build XDL"), std::string::npos);
	const fs::path XDF = fs::path(pRun->m_Out) / "nqx1/XDF";
	for (const char* pWorld : {"tworooms", "tworooms_b", "campaign"})
		for (const char* pSide : {"_Server", "_Precache"})
			for (const char* pExt : {".XDL", ".XDF"})
				EXPECT_TRUE(fs::exists(XDF / (std::string(pWorld) + pSide + pExt))) << pWorld << pSide << pExt;

	// The campaign's level: the game's campaign object spawns the player and the hero
	// from their templates (none is missing), and the server's recording lists the files
	// their include handlers ask for, read back with the archive's own table reader.
	EXPECT_EQ(Log.find("Could not find a class or template"), std::string::npos);
	EXPECT_EQ(Log.find("could not be evaluated"), std::string::npos);
	EXPECT_EQ(Log.find("Undefined sound: SND:Gui_"), std::string::npos);
	{
		CCFile File;
		File.Open(CStr((XDF / "campaign_Server.XDL").string().c_str()), FILEMODE_READ | FILEMODE_BINARY);
		CXDF Recording;
		ASSERT_EQ(MessageOf([&] { Recording.Read(&File); }), "");
		std::set<std::string> Names;
		for (int i = 0; i < Recording.GetNumFiles(); i++)
			Names.insert(Lower(Recording.GetFileName(Recording.GetFile(i)->m_iName)));
		for (const char* pName : {"worlds\\campaign.xw", "anim\\hero.xag", "anim\\hero.xrg", "anim\\animgraphs\\aggui.xag",
				 "anim\\animlists\\algui.xrg"})
			EXPECT_EQ(Names.count(pName), 1u) << pName;
	}

	const std::string Env = NTestSupport::ReadFile(pRun->m_Out + "/Environment.cfg");
	EXPECT_NE(Env.find("XDF_CREATE=0\n"), std::string::npos);
	EXPECT_NE(Env.find("ZDK_NOGUI=0\n"), std::string::npos);
	if (pRun->m_Platform == std::string("ps2"))
	{
		for (int i = 0; i <= 8; i++)
			EXPECT_NE(Env.find("r_picmip" + std::to_string(i) + "=0\n"), std::string::npos) << i;
	}
	else if (pRun->m_Platform == std::string("pc"))
	{
		EXPECT_EQ(Lower(Env).find("r_picmip"), std::string::npos);
	}
	if (pRun->m_Platform == std::string("gamecube"))
	{
		EXPECT_NE(Log.find("    (Swizzling output for GameCube)"), std::string::npos);
	}
}

// The sample world's navigation graph, built by the world compile from its player start:
// nodes stand in both rooms (the wall between them lies at x 256 to 272) and an edge
// leads through the doorway. Every platform compiles the same map to the same graph
// bytes.
TEST_P(SampleReadBack, TheSampleWorldHasANavigationGraphThroughTheDoorway)
{
	const CRun* pRun = nullptr;
	for (const CRun& Run : CRuns::Get().m_lRuns)
		if (Run.m_Platform == GetParam())
			pRun = &Run;
	ASSERT_TRUE(pRun);
	ASSERT_EQ(pRun->m_Exit, 0);
	const std::string Path = pRun->m_Out + "/nqx1/Worlds/tworooms.XW";
	NTestSupport::CSystemScope System;
	NTestSupport::CRenderEnv Render(4096, 4096);
	NTestSupport::CSurfaceContextScope SC;
	TPtr<CXWorld> spWorld = new CXWorld;
	ASSERT_EQ(MessageOf([&] { spWorld->Read(CStr(Path.c_str())); }), "") << Path;
	ASSERT_TRUE(spWorld->m_spNavGrid && spWorld->m_spNavGraph);
	CXR_NavGraph& Graph = *spWorld->m_spNavGraph;
	CXR_BlockNav_Grid& Grid = *spWorld->m_spNavGrid;
	ASSERT_GT(Graph.GetNumNodes(), 1);
	auto WorldX = [&](int _iNode) {
		const TVector3Int16& c = Graph.m_lNodes[_iNode].m_Pos;
		return Grid.Origin.x + Grid.GetCellPosition(TVector3Int32(c.x, c.y, c.z)).x;
	};
	int nFirst = 0, nSecond = 0, nThrough = 0;
	for (int i = 0; i < Graph.GetNumNodes(); i++)
	{
		const fp32 x = WorldX(i);
		nFirst += x < 256.0f;
		nSecond += x > 272.0f;
		const CXR_NavGraph_Node& Node = Graph.m_lNodes[i];
		for (int e = 0; e < Node.m_nEdges; e++)
		{
			const int j = Graph.m_lEdges[Node.m_iFirstEdge + e].m_iNode;
			ASSERT_LT(j, Graph.GetNumNodes());
			nThrough += (x < 256.0f) && (WorldX(j) > 272.0f);
		}
	}
	EXPECT_GT(nFirst, 0);
	EXPECT_GT(nSecond, 0);
	EXPECT_GT(nThrough, 0);

	// The graph's bytes equal those of the PC compile.
	auto GraphBytes = [](const std::string& _Path) {
		CDataFile DFile;
		DFile.Open(_Path.c_str());
		std::string Bytes;
		if (DFile.GetNext("NAVIGATIONGRAPH") && DFile.GetSubDir())
			for (const char* pName = DFile.GetNext(); pName && *pName; pName = DFile.GetNext())
			{
				const TList_Vector<uint8> lData = DFile.ReadEntry();
				Bytes += std::string(pName) + ":" + std::string((const char*)lData.GetBasePtr(), lData.Len());
			}
		DFile.Close();
		return Bytes;
	};
	const std::string Mine = GraphBytes(Path);
	EXPECT_FALSE(Mine.empty());
	for (const CRun& Run : CRuns::Get().m_lRuns)
		if (Run.m_Platform == std::string("pc") && Run.m_Exit == 0)
		{
			EXPECT_EQ(Mine, GraphBytes(Run.m_Out + "/nqx1/Worlds/tworooms.XW"));
		}
}

INSTANTIATE_TEST_SUITE_P(Platforms, SampleReadBack, ::testing::ValuesIn(g_lPlatforms));

// The hash check of the sample run (hashes.xrg, last in tools/run-samples.sh): every
// container it scans gives names through its source (the merged XTC2 textures, the
// surface container, the wave container's effect descriptions and waves, the world's
// first model's surfaces, the model's surfaces), names met again count once, and the
// sample names are free of collisions.
TEST_P(SampleReadBack, TheHashCheckScansEverySource)
{
	const CRun* pRun = nullptr;
	for (const CRun& Run : CRuns::Get().m_lRuns)
		if (Run.m_Platform == GetParam())
			pRun = &Run;
	ASSERT_TRUE(pRun);
	ASSERT_EQ(pRun->m_Exit, 0);
	const std::string Log = NTestSupport::ReadFile(pRun->m_Out + ".log");
	for (const char* pFile : {"out/hashes.xtc", "out/surfaces.xsu", "Waves/samples.xwc", "nqx1/Worlds/tworooms.XW", "nqx1/Models/Tube.xmd"})
	{
		const std::string Line = "- Container '" + pRun->m_Out + "/" + pFile + "', ";
		const size_t At = Log.find(Line);
		ASSERT_NE(At, std::string::npos) << pFile;
		EXPECT_NE(Log.compare(At + Line.size(), 2, "0 "), 0) << pFile << " gave no names";
	}
	EXPECT_NE(Log.find("Total number of strings: "), std::string::npos);
	EXPECT_EQ(Log.find("ID collision detected"), std::string::npos);
}

// The radiosity sample (maps/radiosity.xmp): a closed white room whose wall at x 256 is
// red, lit by one white light, compiled and lit on 32-unit texels, then refined by one
// radiosity pass (the world job with "Iterate radiosity"). The floor's light-map texels
// are placed on their light-map frame as the pass placed them.
namespace
{
struct CFloorTexel
{
	CVec3Dfp64 m_Pos;
	CVec3Dfp32 m_Light; // red, green, blue
};

// Every light-map texel of the floor (the faces of model 0 on the plane z = 0 facing
// up) whose point lies on the floor (x 0 to 256, y 0 to 128, edges included).
std::vector<CFloorTexel> FloorTexels(CXWorld& _World)
{
	std::vector<CFloorTexel> lTexels;
	if (!_World.m_lspModels.Len() || !_World.m_lspModels[0])
		return lTexels;
	CXR_BSP_Model& M = *_World.m_lspModels[0];
	for (int f = 0; f < M.m_lFaces.Len(); f++)
	{
		const CBSP_FaceZdk& Face = M.m_lFaces[f];
		if (!(Face.m_Flags & XW_BSPFACE_LIGHTMAP) || Face.m_nLightInfo == 0)
			continue;
		const CVec3Dfp64 N = M.m_lPlanes[Face.m_iPlane].n;
		const fp64 d = M.m_lPlanes[Face.m_iPlane].d;
		if (N.k[2] < 0.999 || std::fabs(d) > 0.001)
			continue;
		const int iMap = int(Face.m_iLightInfo);
		CImage* pImage = M.m_lspLightMaps[iMap];
		const fp64 s = fp64(M.m_lLightMapInfo[iMap].m_CoordBias);
		const CXR_PlaneMapping& Mapping = M.m_lMappings[Face.m_iMapping];
		const CVec3Dfp64 U(Mapping.m_U.k[0], Mapping.m_U.k[1], Mapping.m_U.k[2]);
		const CVec3Dfp64 V(Mapping.m_V.k[0], Mapping.m_V.k[1], Mapping.m_V.k[2]);
		std::vector<CVec3Dfp64> lV;
		std::vector<CVec2Dfp32> lST;
		for (int j = 0; j < int(Face.m_nVertices); j++)
		{
			const CVec3Dfp64 P = M.m_lVertices[int(M.m_liVertices[int(Face.m_iiVertices) + j])];
			lV.push_back(P);
			lST.push_back(CVec2Dfp32(fp32(U.Dot(P) / U.LengthSqr() + Mapping.m_UOffset), fp32(V.Dot(P) / V.LengthSqr() + Mapping.m_VOffset)));
		}
		CVec2Dfp32 STMin, STMax;
		CalcBoundBox2D(lST.data(), int(lST.size()), STMin, STMax);
		CLightMapFrame Frame;
		Light_CalcLightMapFrame(Mapping, N, d, STMin, lV.data(), int(lV.size()), [](const CStr&) {}, Frame);
		const CClipRect Clip(0, 0, pImage->GetWidth(), pImage->GetHeight());
		for (int y = 0; y < pImage->GetHeight(); y++)
			for (int x = 0; x < pImage->GetWidth(); x++)
			{
				const CVec3Dfp64 G = Frame.m_Origin + Frame.m_Xu * (s * x) + Frame.m_Xv * (s * y);
				if (G.k[0] > -0.5 && G.k[0] < 256.5 && G.k[1] > -0.5 && G.k[1] < 128.5)
					lTexels.push_back({G, pImage->GetPixel3f(Clip, CPnt(x, y))});
			}
	}
	return lTexels;
}

// The texels of the column at _X away from the floor's edges (the pass samples only
// texels whose probes around them stay inside the room: those on the walls keep their
// light).
bool InColumn(const CFloorTexel& _T, fp64 _X)
{
	return std::fabs(_T.m_Pos.k[0] - _X) < 0.5 && _T.m_Pos.k[1] > 0.5 && _T.m_Pos.k[1] < 127.5;
}

// The mean light of a column.
CVec3Dfp32 MeanLight(const std::vector<CFloorTexel>& _lTexels, fp64 _X)
{
	CVec3Dfp64 Sum(0, 0, 0);
	int n = 0;
	for (const CFloorTexel& T : _lTexels)
		if (InColumn(T, _X))
		{
			for (int c = 0; c < 3; c++)
				Sum.k[c] += T.m_Light.k[c];
			n++;
		}
	EXPECT_GT(n, 0) << "no texels at x " << _X;
	return n ? CVec3Dfp32(fp32(Sum.k[0] / n), fp32(Sum.k[1] / n), fp32(Sum.k[2] / n)) : CVec3Dfp32(0, 0, 0);
}

// How much redder than white a light is.
fp32 Redness(const CVec3Dfp32& _Light)
{
	return _Light.k[0] - std::max(_Light.k[1], _Light.k[2]);
}

// The light-map entries of every model of a world file, by name, as written.
std::string LightMapBytes(const std::string& _Path)
{
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	std::string Bytes;
	if (DFile.GetNext("BSPMODELS") && DFile.GetSubDir())
	{
		while (DFile.GetNext("BSPMODEL"))
		{
			if (!DFile.GetSubDir())
				continue;
			for (const char* pName = DFile.GetNext(); pName && *pName; pName = DFile.GetNext())
				if (std::string(pName).rfind("LIGHTMAP", 0) == 0)
				{
					const TList_Vector<uint8> lData = DFile.ReadEntry();
					Bytes += std::string(pName) + ":" + std::string((const char*)lData.GetBasePtr(), lData.Len());
				}
			DFile.GetParent();
		}
	}
	DFile.Close();
	return Bytes;
}

// The jobs of the sample script on a fresh copy of the sample game: the texture script
// and the map, then the world job with "Iterate radiosity"; the world as the map job
// left it is kept as radiosity_direct.XW. A copy of the map whose worldspawn counts no
// passes (radiosity0.xmp) goes through the same jobs, for the blend of pass 0.
class CRadiosityCompile
{
public:
	NTestSupport::CTempFolder m_Temp;
	std::string m_Out;
	int m_Exit = -1;

	CRadiosityCompile() : m_Out(m_Temp / "again")
	{
		fs::create_directories(m_Out);
		for (const char* pFolder : {"maps", "Textures", "nqx1"})
			fs::copy(fs::path(ZDK_SOURCE_DIR) / "samples" / pFolder, fs::path(m_Out) / pFolder, fs::copy_options::recursive);
		std::string Map = NTestSupport::ReadFile(m_Out + "/maps/radiosity.xmp");
		const std::string Key = "\"LIGHT_RADIOSITYITER\" \"1\"";
		const size_t At = Map.find(Key);
		if (At == std::string::npos)
			return;
		Map.replace(At, Key.size(), "\"LIGHT_RADIOSITYITER\" \"0\"");
		NTestSupport::WriteFile(m_Out + "/maps/radiosity0.xmp", Map);
		NTestSupport::WriteFile(m_Out + "/Environment.cfg", "ZDK_BEEP=0\nZDK_GAME=Sample\nZDK_GAMEPATH=" + m_Out + "/nqx1/\n");
		m_Exit = Run("--set lightmap-resolution=32 '" + m_Out + "/maps/radiosity_tex.xtx' '" + m_Out + "/maps/radiosity.xmp' '" + m_Out +
					 "/maps/radiosity0.xmp'");
		if (m_Exit != 0)
			return;
		fs::copy_file(World("radiosity"), World("radiosity_direct"));
		m_Exit = Run("--set iterate-radiosity=1 '" + World("radiosity") + "' '" + World("radiosity0") + "'");
	}
	std::string World(const char* _pName) const { return m_Out + "/nqx1/Worlds/" + _pName + ".XW"; }
	std::string Log() const { return NTestSupport::ReadFile(m_Out + ".log"); }
	static CRadiosityCompile& Get()
	{
		static CRadiosityCompile s_Compile;
		return s_Compile;
	}

private:
	int Run(const std::string& _Args)
	{
		const std::string Command = "ZDK_LOGDIR='" + m_Out + "' ZDK_LOCKFILE='" + m_Out + "/zdk.lock' '" ZDK_EXECUTABLE "' -env '" +
									m_Out + "/Environment.cfg' " + _Args + " >>'" + m_Out + ".log' 2>&1";
		return std::system(Command.c_str());
	}
};

TPtr<CXWorld> ReadWorld(const std::string& _Path)
{
	TPtr<CXWorld> spWorld = new CXWorld;
	EXPECT_EQ(MessageOf([&] { spWorld->Read(CStr(_Path.c_str())); }), "") << _Path;
	return spWorld;
}

int PassesDone(CXWorld& _World)
{
	return _World.m_lspObjectAttributes.Len() ? _World.m_lspObjectAttributes[0]->GetValuei("LIGHT_RADIOSITYITER", -1) : -2;
}
} // namespace

// After the pass the floor beside the red wall is lit red: red above green and blue
// there, redder than the floor at the far wall and than the same texels lit without the
// pass (the light is white, so the direct light is not red at all). The world counts
// the pass on top of the one the map starts with, and a second compile writes the same
// light maps.
TEST(SampleRadiosity, TheFloorBesideTheRedWallTurnsRedAndTwoCompilesAgree)
{
	const CRun* pRun = nullptr;
	for (const CRun& Run : CRuns::Get().m_lRuns)
		if (Run.m_Platform == std::string("pc"))
			pRun = &Run;
	ASSERT_TRUE(pRun);
	ASSERT_EQ(pRun->m_Exit, 0) << NTestSupport::ReadFile(pRun->m_Out + ".log");
	const std::string Path = pRun->m_Out + "/nqx1/Worlds/radiosity.XW";
	const std::string Log = NTestSupport::ReadFile(pRun->m_Out + ".log");
	EXPECT_NE(Log.find("Writing: " + Path), std::string::npos);

	const CRadiosityCompile& Again = CRadiosityCompile::Get();
	ASSERT_EQ(Again.m_Exit, 0) << Again.Log();

	NTestSupport::CSystemScope System;
	NTestSupport::CRenderEnv Render(4096, 4096);
	NTestSupport::CSurfaceContextScope SC;
	TPtr<CXWorld> spWorld = ReadWorld(Path);
	TPtr<CXWorld> spDirect = ReadWorld(Again.World("radiosity_direct"));
	EXPECT_EQ(PassesDone(*spWorld), 2);
	EXPECT_EQ(PassesDone(*spDirect), 1);

	const std::vector<CFloorTexel> lAfter = FloorTexels(*spWorld), lBefore = FloorTexels(*spDirect);
	ASSERT_FALSE(lAfter.empty());
	ASSERT_EQ(lAfter.size(), lBefore.size());
	// The texels lie every 32 units from the room's corner (x 0, 32, ... 256): the
	// sampled column nearest the red wall is x 224, the one nearest the white wall
	// across the room x 32.
	ASSERT_EQ(lAfter.size(), 9u * 5u);
	const CVec3Dfp32 Near = MeanLight(lAfter, 224.0), Far = MeanLight(lAfter, 32.0);
	const CVec3Dfp32 NearBefore = MeanLight(lBefore, 224.0);
	auto Text = [](const CVec3Dfp32& _v) { return std::to_string(_v.k[0]) + " " + std::to_string(_v.k[1]) + " " + std::to_string(_v.k[2]); };
	SCOPED_TRACE("near the wall " + Text(Near) + ", far from it " + Text(Far) + ", near without the pass " + Text(NearBefore));
	EXPECT_GT(Near.k[0], Near.k[1]);
	EXPECT_GT(Near.k[0], Near.k[2]);
	EXPECT_GT(Redness(Near), Redness(Far));
	EXPECT_GT(Redness(Near), Redness(NearBefore));
	EXPECT_NEAR(Redness(NearBefore), 0.0f, 1e-3f);
	// Every texel of the column, not only their mean; and the pass added light there.
	for (size_t i = 0; i < lAfter.size(); i++)
		if (InColumn(lAfter[i], 224.0))
		{
			EXPECT_GT(Redness(lAfter[i].m_Light), 0.0f) << lAfter[i].m_Pos.k[1];
			EXPECT_GT(lAfter[i].m_Light.k[0], lBefore[i].m_Light.k[0]) << lAfter[i].m_Pos.k[1];
		}

	// The second compile wrote the same light maps, and the pass changed them.
	const std::string Bytes = LightMapBytes(Path);
	EXPECT_FALSE(Bytes.empty());
	EXPECT_TRUE(Bytes == LightMapBytes(Again.World("radiosity")));
	EXPECT_FALSE(Bytes == LightMapBytes(Again.World("radiosity_direct")));
}

// The pass blends with the weight its number gives, and the number is the world's count
// of passes done: the same world counting none blends its texels with 1/3 where the
// sample's 1 blends with 1/4, so (new - old) of the one is 3/4 of the other's (both
// views render the same light maps; the stored bytes round each texel by at most
// 1/2). Each world's count ends one higher.
TEST(SampleRadiosity, ThePassNumberIsTheWorldsCountOfPassesDone)
{
	const CRadiosityCompile& Compile = CRadiosityCompile::Get();
	ASSERT_EQ(Compile.m_Exit, 0) << Compile.Log();
	NTestSupport::CSystemScope System;
	NTestSupport::CRenderEnv Render(4096, 4096);
	NTestSupport::CSurfaceContextScope SC;
	TPtr<CXWorld> spDirect = ReadWorld(Compile.World("radiosity_direct"));
	TPtr<CXWorld> spOne = ReadWorld(Compile.World("radiosity"));
	TPtr<CXWorld> spZero = ReadWorld(Compile.World("radiosity0"));
	EXPECT_EQ(PassesDone(*spOne), 2);
	EXPECT_EQ(PassesDone(*spZero), 1);
	const std::vector<CFloorTexel> lOld = FloorTexels(*spDirect), lOne = FloorTexels(*spOne), lZero = FloorTexels(*spZero);
	ASSERT_EQ(lOld.size(), 9u * 5u);
	ASSERT_EQ(lOne.size(), lOld.size());
	ASSERT_EQ(lZero.size(), lOld.size());
	fp64 SumOne = 0.0, SumZero = 0.0;
	int nSampled = 0;
	for (size_t i = 0; i < lOld.size(); i++)
	{
		const CVec3Dfp64& P = lOld[i].m_Pos;
		if (P.k[0] < 0.5 || P.k[0] > 255.5 || P.k[1] < 0.5 || P.k[1] > 127.5)
			continue;
		nSampled++;
		for (int c = 0; c < 3; c++)
		{
			SumOne += lOne[i].m_Light.k[c] - lOld[i].m_Light.k[c];
			SumZero += lZero[i].m_Light.k[c] - lOld[i].m_Light.k[c];
		}
	}
	ASSERT_EQ(nSampled, 7 * 3);
	// 63 channel values, each off by at most 1/2 in each world.
	ASSERT_GT(SumZero, 63.0 * 10.0);
	EXPECT_NEAR(SumOne / SumZero, 0.75, (63.0 * 0.5 + 0.75 * 63.0 * 0.5) / SumZero) << SumOne << " / " << SumZero;
}
