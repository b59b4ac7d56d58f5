// The GameCube and PlayStation 2 precache render contexts: their level choices as
// tables, the reads a precache makes through the texture context, the built marks and
// the reset, and the "r_picmip" command.
#include "MRenderGCXDF.h"
#include "MRenderPS2XDF.h"

#include "LogCapture.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "TestSystem.h"

#include "Raster/MImage.h"
#include "Raster/MTexture.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace NTestSupport;

namespace
{
// A texture of the container: its description and properties.
struct CTexDesc
{
	std::string m_Name;
	int m_Width;
	int m_Height;
	int m_Format;
	int m_MemModel;
	uint32 m_Flags = 0;
	int m_Group = 0;
	uint8 m_MagFilter = 0;
	uint8 m_MinFilter = 0;
	uint8 m_MipFilter = 2;
};

// Describes its textures and notes every level read and released ("Get ID L",
// "Release ID L"); level images have the description's format and memory model.
class CLevelContainer : public CTextureContainer
{
public:
	// A deque keeps its elements in place on push_back, so the c_str() that Add hands to AllocID
	// stays valid. In a vector, growth would move the strings, and a short string holds its
	// characters inside itself.
	std::deque<CTexDesc> m_lTex; // the texture context keeps pointers to the names
	// Runs parallel to m_lTex: the index is the local number, the value is the ID from the texture
	// context. Add extends both lists together, and code that adds to one alone would break the
	// lookups.
	std::vector<int> m_lIDs;
	std::vector<std::string> m_lReads;
	// Holds a reference to every image handed out. GetTexture returns a raw pointer, and without
	// this list the image would go when the local smart pointer does.
	std::vector<spCImage> m_lspImages;

	void Add(const CTexDesc& _Desc)
	{
		m_lTex.push_back(_Desc);
		// The push comes first, so the local number is the new size less one, and the name is
		// taken from the stored copy, which outlives _Desc.
		m_lIDs.push_back(m_spTC->AllocID(m_iTextureClass, int(m_lTex.size()) - 1, m_lTex.back().m_Name.c_str()));
	}
	int ID(int _i) const { return m_lIDs[size_t(_i)]; }
	int GetNumLocal() override { return int(m_lTex.size()); }
	CStr GetName(int _iLocal) override { return CStr(m_lTex[size_t(_iLocal)].m_Name.c_str()); }
	int GetLocal(const char* _pName) override
	{
		for (size_t i = 0; i < m_lTex.size(); i++)
			if (m_lTex[i].m_Name == _pName)
				return int(i);
		return -1;
	}
	int GetTextureID(int _iLocal) override { return m_lIDs[size_t(_iLocal)]; }
	int GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps) override
	{
		const CTexDesc& T = m_lTex[size_t(_iLocal)];
		// The description is optional; with a null pointer the call still delivers the number of
		// levels.
		if (_pDesc)
			_pDesc->CreateVirtual(T.m_Width, T.m_Height, T.m_Format, T.m_MemModel | IMAGE_MEM_VIRTUAL);
		_nMipmaps = 1;
		// Counts halvings until the smaller side reaches 1, so the shorter side sets the number:
		// 256 x 256 gives 9 levels, 256 x 4 gives 3 and 32768 x 16 gives 5.
		for (int w = T.m_Width, h = T.m_Height; w > 1 && h > 1; w >>= 1, h >>= 1)
			_nMipmaps++;
		return 2;
	}
	void GetTextureProperties(int _iLocal, CTC_TextureProperties& _Prop) override
	{
		const CTexDesc& T = m_lTex[size_t(_iLocal)];
		_Prop.m_Flags = T.m_Flags;
		// Despite its name, this property carries the group number, which picks the R_PICMIP
		// variable, and not a number of levels to skip.
		_Prop.m_PicMip = uint8(T.m_Group);
		_Prop.m_MagFilter = T.m_MagFilter;
		_Prop.m_MinFilter = T.m_MinFilter;
		_Prop.m_MIPFilter = T.m_MipFilter;
	}
	CImage* GetTexture(int _iLocal, int _iMip) override
	{
		// Notes the texture ID and not the local number, so the expected strings start at "1" for
		// the first texture added.
		m_lReads.push_back("Get " + std::to_string(m_lIDs[size_t(_iLocal)]) + " " + std::to_string(_iMip));
		const CTexDesc& T = m_lTex[size_t(_iLocal)];
		spCImage spImage = new CImage;
		// The shift would take the shorter side of an oblong texture to 0, so both sides stop at
		// 1: level 3 of 256 x 4 is 32 x 1.
		spImage->CreateVirtual(std::max(1, T.m_Width >> _iMip), std::max(1, T.m_Height >> _iMip), T.m_Format,
			T.m_MemModel | IMAGE_MEM_VIRTUAL);
		m_lspImages.push_back(spImage);
		return spImage;
	}
	void ReleaseTexture(int _iLocal, int _iMip) override
	{
		// A release is only noted. The image stays in m_lspImages until the container goes, so a
		// test can't see a use after the release, only a missing or extra call.
		m_lReads.push_back("Release " + std::to_string(m_lIDs[size_t(_iLocal)]) + " " + std::to_string(_iMip));
	}
	void BuildInto(int, CImage**, int, int, int) override {}
};

// The levels read (not the releases), as "ID L" strings.
std::vector<std::string> Gets(const std::vector<std::string>& _lReads)
{
	std::vector<std::string> l;
	// "Get 1 2" becomes "1 2". Order and repeats are kept, so a level fetched twice appears twice.
	for (const std::string& s : _lReads)
		if (s.compare(0, 4, "Get ") == 0)
			l.push_back(s.substr(4));
	return l;
}

// A system with an environment, a console, texture and VB contexts, a log, and one
// context of each kind over a container the test fills.
class ConsolePrecacheRC : public ::testing::Test
{
public:
	// Members are built in this order and destroyed in reverse, so the system is there before the
	// environment, log and container and is still there when they go.
	CSystemScope m_System;
	CRenderEnv m_Env {64, 64};
	CLogCapture m_Log;
	TPtr<CLevelContainer> m_spTex;
	int m_nMessage5 = 0;

	// Counts broadcasts of system message 5.
	class CListener : public CSubSystem
	{
	public:
		// A nested class has no access to the fixture object around it, so the counter is reached
		// through this pointer, which SetUp fills in.
		int* m_pCount = nullptr;
		int OnMessage(const CSS_Msg& _Msg) override
		{
			if (_Msg.m_Msg == 5)
				(*m_pCount)++;
			return 0;
		}
	} m_Listener;

	void SetUp() override
	{
		m_spTex = new CLevelContainer;
		// Set before the listener is added, since OnMessage writes through the pointer without
		// testing it.
		m_Listener.m_pCount = &m_nMessage5;
		m_System.m_pSystem->System_Add(&m_Listener);
	}
	// The listener is a plain member and dies with the fixture, so it has to leave the system's
	// list before that.
	void TearDown() override { m_System.m_pSystem->System_Remove(&m_Listener); }

	CRegistry* Env() { return m_System.m_pSystem->m_spEnv; }
	template <class T>
	TPtr<T> NewRC()
	{
		// Tests add their textures and set their picmip variables before calling this, so both are
		// in place during Create and the flush. Some tests check the marks and picmips straight
		// after it returns.
		TPtr<T> spRC = new T;
		spRC->Create(nullptr, nullptr);
		spRC->Texture_PrecacheFlush();
		return spRC;
	}
};

CTexDesc S3TC(const char* _pName, int _w, int _h, int _Group)
{
	// The values follow the order of the fields in CTexDesc: flags 0, then the group. The filters
	// are left to their defaults, so a new field in the middle of the struct would shift these
	// arguments.
	return CTexDesc {_pName, _w, _h, IMAGE_FORMAT_RGB32, IMAGE_MEM_COMPRESSTYPE_S3TC | IMAGE_MEM_COMPRESSED, 0, _Group};
}
CTexDesc Raw(const char* _pName, int _w, int _h, int _Format, int _Group = 0)
{
	return CTexDesc {_pName, _w, _h, _Format, IMAGE_MEM_SYSTEM, 0, _Group};
}
} // namespace

// ---------------------------------------------------------------------------------
// Level choices
// ---------------------------------------------------------------------------------
TEST(GCXDFLevels, SelectionTable)
{
	// The rows fit one sum: usable levels are all levels less 3 for compressed or one-byte pixels,
	// less 2 otherwise, and at least 1. The picmip sets the start, held to the last usable level,
	// and the count is what remains. For 256 x 256 compressed at picmip 2 that is 9 - 3 = 6
	// usable, start 2, count 4.
	struct CCase
	{
		int w, h;
		bool bCompressed, bOneByte, bNoPicmip, bNoMipmap;
		int Picmip;
		int Start, Count;
		bool bSmall;
	};
	const CCase lCases[] = {
		{256, 256, true, false, false, false, 2, 2, 4, false},  // usable 9 - 3 = 6
		{64, 64, true, false, false, false, 3, 2, 2, false},    // u = 4, s = 3, small area: 2
		{256, 256, false, false, false, false, 2, 2, 5, false}, // usable 9 - 2 = 7
		{256, 256, false, true, false, false, 2, 2, 4, false},  // one-byte pixels: 9 - 3
		{256, 256, true, false, true, false, 5, 0, 6, false},   // nopicmip
		{256, 256, true, false, false, true, 2, 2, 1, false},   // nomipmap
		{256, 256, true, false, false, false, 9, 5, 1, false},  // picmip beyond the usable levels
		{8, 8, false, false, false, false, 0, 0, 2, false},     // 4 - 2 levels
		{4, 4, true, false, false, false, 0, 0, 1, false},      // at least one usable level
		{256, 4, false, false, false, false, 3, 0, 1, false},   // the smaller side rules
		{2, 2, false, false, false, false, 0, 0, 1, true},      // one usable level, a side below 4
	};
	for (const CCase& c : lCases)
	{
		CGCXDF_TextureFacts F;
		F.m_Width = c.w;
		F.m_Height = c.h;
		F.m_bCompressed = c.bCompressed;
		F.m_bOneBytePixel = c.bOneByte;
		F.m_bNoPicmip = c.bNoPicmip;
		F.m_bNoMipmap = c.bNoMipmap;
		const CGCXDF_Levels L = GCXDF_SelectLevels(F, c.Picmip);
		EXPECT_EQ(L.m_Start, c.Start) << c.w << "x" << c.h << " picmip " << c.Picmip;
		EXPECT_EQ(L.m_Count, c.Count) << c.w << "x" << c.h << " picmip " << c.Picmip;
		EXPECT_EQ(L.m_bSmallMip, c.bSmall) << c.w << "x" << c.h;
	}
	// RaisedAt gives the message and the function that raised it. A side of 0 is refused in the
	// same way as 48, so callers can't get a level count for an empty image.
	EXPECT_EQ(RaisedAt([] { GCXDF_GetImageLevels(48, 64); }),
		std::make_pair(std::string("Not 2^x width."), std::string("CDolphinTex::getMipMapLevels")));
	EXPECT_EQ(RaisedAt([] { GCXDF_GetImageLevels(64, 0); }).first, "Not 2^x height.");
	// The smaller side counts: 32, 16, 8, 4, 2, 1 are six levels, whatever the 256 would allow.
	EXPECT_EQ(GCXDF_GetImageLevels(256, 32), 6);
}

TEST(PS2XDFLevels, GeneralRuleTable)
{
	struct CCase
	{
		// The fields c and p are the number of levels and the picmip. The start from the picmip is
		// held to c - 1 and to the smallest side, then raised while width x height x Bpp is over
		// the budget. That second step ignores c: 1024 x 1024 x 4 is 4 MB, 1 MB, then 256 KB, so
		// level 2 comes out although c is 1.
		int w, h, c, p, Bpp, MinSide, Budget, Level;
	};
	const CCase lCases[] = {
		{512, 512, 10, 0, 4, 4, 0x40000, 1},   // 1 MB, then 256 KB: the budget itself
		{512, 512, 10, 0, 3, 4, 0x40000, 1},
		{256, 256, 9, 0, 4, 4, 0x40000, 0},    // 256 KB fits
		{256, 256, 9, 2, 1, 4, 0x40000, 2},    // the picmip
		{256, 256, 9, 9, 1, 4, 0x40000, 6},    // down to the smallest side 4
		{64, 64, 2, 5, 1, 4, 0x40000, 1},      // no next level
		{256, 256, 9, 0, 1, 16, 0x8000, 1},    // compressed budget
		{1024, 1024, 1, 0, 4, 4, 0x40000, 2},  // over budget beyond the levels
	};
	for (const CCase& c : lCases)
		EXPECT_EQ(PS2XDF_GeneralLevel(c.w, c.h, c.c, c.p, c.Bpp, c.MinSide, c.Budget), c.Level)
			<< c.w << "x" << c.h << " p " << c.p << " bpp " << c.Bpp;

	struct CConsoleCase
	{
		// Unless the filters are nearest, 3 levels are taken off, leaving at least 1. In these
		// rows the area is halved on both sides until it is at most 65536 texels: 32768 x 16 is
		// 524288, then 131072, then 32768, so the start is 2. Only 5 - 3 = 2 levels are usable
		// there, so the start lies beyond them.
		int w, h, p;
		bool bNearest, bOne;
		int Start, Count;
		bool bBeyond;
	};
	const CConsoleCase lConsole[] = {
		{256, 256, 0, false, false, 0, 6, false},     // 9 - 3 levels
		{256, 256, 0, true, false, 0, 9, false},      // nearest filters keep every level, at most 7 read
		{512, 512, 1, false, false, 2, 5, false},     // 512 x 512 halved once for the area
		{256, 256, 2, false, true, 2, 1, false},      // one level
		{8, 8, 3, false, false, 0, 1, false},         // c at least 1
		{1024, 1024, 0, false, false, 2, 6, false},
		{32768, 16, 0, false, false, 2, 1, true},     // c 2, the area raises the start to 2
	};
	for (const CConsoleCase& c : lConsole)
	{
		const CPS2XDF_Levels L = PS2XDF_ConsoleLevels(c.w, c.h, c.p, c.bNearest, c.bOne);
		EXPECT_EQ(L.m_Start, c.Start) << c.w << " p " << c.p;
		// The table holds the count before the cap of 7, so the nearest row with 9 is expected to
		// come out as 7.
		EXPECT_EQ(L.m_Count, std::min(c.Count, 7)) << c.w << " p " << c.p;
		EXPECT_EQ(L.m_bBeyond, c.bBeyond) << c.w << " p " << c.p;
	}
}

// ---------------------------------------------------------------------------------
// GameCube context
// ---------------------------------------------------------------------------------
TEST_F(ConsolePrecacheRC, GameCubeReadsTheLevelsTheConsoleLoads)
{
	// Group 3 gets picmip 2 and group 4 gets 3. Both must be in the environment before NewRC makes
	// the context.
	Env()->SetKeyi("R_PICMIP3", 2);
	m_spTex->Add(S3TC("Big", 256, 256, 3));
	m_spTex->Add(S3TC("Small", 64, 64, 4));
	Env()->SetKeyi("R_PICMIP4", 3);
	m_spTex->Add(Raw("Pal", 32, 32, IMAGE_FORMAT_CLUT8));
	TPtr<CRenderContextGCXDF> spRC = NewRC<CRenderContextGCXDF>();

	spRC->Texture_Precache(m_spTex->ID(0));
	EXPECT_TRUE(m_Log.Has("- S3TC: ID=1, name='Big', sizeof=(64 x 64), group=3, startmip=2, mipmaps=4"));
	// 9 - 3 = 6 usable levels from start 2 are levels 2 to 5, and the logged size is that of the
	// start level, 256 >> 2 = 64.
	EXPECT_EQ(Gets(m_spTex->m_lReads), (std::vector<std::string> {"1 2", "1 3", "1 4", "1 5"}));
	EXPECT_EQ(m_spTex->m_lReads.size(), 8u); // every level released

	m_spTex->m_lReads.clear();
	spRC->Texture_Precache(m_spTex->ID(1));
	// Picmip 3 asks for start 3, but for this small texture the start is 2, which gives 16 x 16
	// and leaves 4 - 2 = 2 levels.
	EXPECT_TRUE(m_Log.HasPart("name='Small', sizeof=(16 x 16), group=4, startmip=2, mipmaps=2"));
	EXPECT_EQ(Gets(m_spTex->m_lReads), (std::vector<std::string> {"2 2", "2 3"}));

	// A palette texture keeps level 0 of its palette: fetched once more, not released.
	m_spTex->m_lReads.clear();
	spRC->Texture_Precache(m_spTex->ID(2));
	// 32 x 32 has 6 levels, and one-byte pixels leave 6 - 3 = 3. The group's picmip isn't set, so
	// reading starts at level 0.
	EXPECT_TRUE(m_Log.HasPart("- RAW: ID=3, name='Pal', sizeof=(32 x 32), group=0, startmip=0, mipmaps=3, palette=1"));
	EXPECT_EQ(m_spTex->m_lReads,
		(std::vector<std::string> {"Get 3 0", "Release 3 0", "Get 3 1", "Release 3 1", "Get 3 2", "Release 3 2", "Get 3 0"}));
}

TEST_F(ConsolePrecacheRC, GameCubeBuildsOnceUntilTheResetAndMarksTheMenuTextures)
{
	m_spTex->Add(S3TC("Wall", 64, 64, 0));
	m_spTex->Add(Raw("GUI_InGameMenu01", 32, 32, IMAGE_FORMAT_RGBA32));
	m_spTex->Add(Raw("GUI_Button_B_32", 32, 32, IMAGE_FORMAT_RGBA32));
	TPtr<CRenderContextGCXDF> spRC = NewRC<CRenderContextGCXDF>();
	// The marks are there as soon as NewRC returns, before any precache. Comparing the masked
	// value with the constant itself demands every bit of it, not just one.
	EXPECT_EQ(m_Env.m_spTC->GetTextureFlags(m_spTex->ID(1)) & CTC_TXTIDFLAGS_PRECACHE, CTC_TXTIDFLAGS_PRECACHE);
	EXPECT_EQ(m_Env.m_spTC->GetTextureFlags(m_spTex->ID(2)) & CTC_TXTIDFLAGS_PRECACHE, CTC_TXTIDFLAGS_PRECACHE);
	EXPECT_EQ(m_Env.m_spTC->GetTextureFlags(m_spTex->ID(0)) & CTC_TXTIDFLAGS_PRECACHE, 0);

	spRC->Texture_Precache(m_spTex->ID(0));
	// The number is measured and not written out, so this test doesn't depend on the level rules.
	// The check for more than 0 matters, because with no reads at all the later comparisons would
	// hold trivially.
	const size_t nOnce = m_spTex->m_lReads.size();
	EXPECT_GT(nOnce, 0u);
	spRC->Texture_Precache(m_spTex->ID(0));
	// ID 0 stands for no texture and must cause no read.
	spRC->Texture_Precache(0);
	EXPECT_EQ(m_spTex->m_lReads.size(), nOnce);
	spRC->Texture_PrecacheFlush();
	spRC->Texture_Precache(m_spTex->ID(0));
	EXPECT_EQ(m_spTex->m_lReads.size(), 2 * nOnce);

	// A render-state block precaches the textures of its units.
	spRC->Texture_PrecacheFlush();
	m_spTex->m_lReads.clear();
	CRC_Attributes Attrib;
	Attrib.SetDefault();
	// A unit other than the first, so the walk over the units has to go past unit 0. The count
	// equals that of one precache, so nothing else in the block was read.
	Attrib.m_TextureID[2] = m_spTex->ID(0);
	spRC->Internal_SetAttrib(&Attrib);
	EXPECT_EQ(m_spTex->m_lReads.size(), nOnce);
}

TEST_F(ConsolePrecacheRC, GameCubeRefusesWhatTheConsoleCannotLoad)
{
	m_spTex->Add(Raw("Tiny", 8, 2, IMAGE_FORMAT_RGBA32)); // a side below 4 at the start level
	m_spTex->Add(Raw("Odd", 48, 64, IMAGE_FORMAT_RGBA32));
	m_spTex->Add(Raw("Rgb", 32, 32, IMAGE_FORMAT_RGB32));
	m_spTex->Add(Raw("Float", 32, 32, IMAGE_FORMAT_RGBA_FLOAT));
	TPtr<CRenderContextGCXDF> spRC = NewRC<CRenderContextGCXDF>();
	EXPECT_EQ(RaisedAt([&] { spRC->Texture_Precache(m_spTex->ID(0)); }),
		std::make_pair(std::string("Too small"), std::string("CDolphinTex::prepareRaw")));
	EXPECT_EQ(RaisedAt([&] { spRC->Texture_Precache(m_spTex->ID(1)); }).first, "Not 2^x width.");
	EXPECT_EQ(RaisedAt([&] { spRC->Texture_Precache(m_spTex->ID(2)); }),
		std::make_pair(std::string("Texture needs swizzling. Please recompile content, or something..."),
			std::string("CDolphinTex::prepareRaw")));
	EXPECT_EQ(RaisedAt([&] { spRC->Texture_Precache(m_spTex->ID(3)); }),
		std::make_pair(std::string("Unsupported image format"), std::string("CDolphinTex::buildTexture2D")));
	// Each refusal comes before the first fetch, so no level is left without its release when the
	// error is raised.
	EXPECT_TRUE(Gets(m_spTex->m_lReads).empty());
}

TEST_F(ConsolePrecacheRC, GameCubePicmipCommand)
{
	Env()->SetKeyi("R_PICMIP3", 2);
	m_spTex->Add(S3TC("Wall", 64, 64, 3));
	TPtr<CRenderContextGCXDF> spRC = NewRC<CRenderContextGCXDF>();
	EXPECT_EQ(spRC->GetBasePicmip(3), 2);
	spRC->Texture_Precache(m_spTex->ID(0));
	const uint32 Held = CRC_TCIDINFO_HELD;
	EXPECT_NE(spRC->Texture_GetTCIDInfo()->m_lEntries[m_spTex->ID(0)] & Held, 0u);

	m_Env.m_spCon->ExecuteString(CStr("r_picmip 3,0"));
	// The base picmip 2 is a floor: asking for 0 leaves the current value at 2. As nothing
	// changed, no message goes out and the texture stays held.
	EXPECT_EQ(spRC->GetCurrentPicmip(3), 2);
	EXPECT_EQ(m_nMessage5, 0);
	EXPECT_NE(spRC->Texture_GetTCIDInfo()->m_lEntries[m_spTex->ID(0)] & Held, 0u);

	m_Env.m_spCon->ExecuteString(CStr("r_picmip 3,4"));
	EXPECT_EQ(spRC->GetCurrentPicmip(3), 4);
	EXPECT_EQ(Env()->GetValuei("R_PICMIP3", 0), 4);
	EXPECT_EQ(m_nMessage5, 1);
	// A real change drops the held bit, so the next precache builds the texture again with the new
	// start level.
	EXPECT_EQ(spRC->Texture_GetTCIDInfo()->m_lEntries[m_spTex->ID(0)] & Held, 0u);
	// The same value again sends nothing.
	m_Env.m_spCon->ExecuteString(CStr("r_picmip 3,4"));
	EXPECT_EQ(m_nMessage5, 1);

	// Groups outside the table are refused with a line.
	for (int iGroup : {16, -1})
	{
		// Cleared each time round, so the line found must come from this call. The groups 16 and
		// -1 lie just outside either end of the table.
		m_Env.m_lConsole.clear();
		spRC->SetPicmip(iGroup, 3);
		EXPECT_TRUE(std::find(m_Env.m_lConsole.begin(), m_Env.m_lConsole.end(),
						"r_picmip: texture group " + std::to_string(iGroup) + " is outside 0 to 15.") != m_Env.m_lConsole.end());
	}
	EXPECT_EQ(m_nMessage5, 1);
}

// ---------------------------------------------------------------------------------
// PlayStation 2 context
// ---------------------------------------------------------------------------------
TEST_F(ConsolePrecacheRC, PlayStation2ReadsByBudget)
{
	m_spTex->Add(Raw("Big", 512, 512, IMAGE_FORMAT_RGBA32));
	m_spTex->Add(Raw("Nibbles", 64, 64, IMAGE_FORMAT_CLUT4, 9));
	m_spTex->Add(Raw("Gray", 1024, 1024, IMAGE_FORMAT_GRAY8, 9));
	CTexDesc Cube = Raw("Cube", 64, 64, IMAGE_FORMAT_RGBA32);
	Cube.m_Flags = CTC_TEXTUREFLAGS_CUBEMAP;
	m_spTex->Add(Cube);
	CTexDesc Layout {"Layout", 256, 256, IMAGE_FORMAT_CLUT8, IMAGE_MEM_COMPRESSTYPE_VQ, 0, 0};
	m_spTex->Add(Layout);
	TPtr<CRenderContextPS2XDF> spRC = NewRC<CRenderContextPS2XDF>();
	EXPECT_EQ(spRC->Caps_Flags(), 0x3C40);

	spRC->Texture_Precache(m_spTex->ID(0));
	// 512 x 512 x 4 bytes is 1 MB, over the budget of 256 KB that level 1 meets exactly. Level 0
	// is still fetched here before level 1, whereas the gray texture below fetches only the level
	// chosen.
	EXPECT_EQ(Gets(m_spTex->m_lReads), (std::vector<std::string> {"1 0", "1 1"}));
	m_spTex->m_lReads.clear();
	spRC->Texture_Precache(m_spTex->ID(1));
	spRC->Texture_Precache(m_spTex->ID(3));
	// Neither the four-bit palette texture nor the cube map is read. Both are checked at once, and
	// a stray entry would show by its ID, 2 or 4.
	EXPECT_TRUE(m_spTex->m_lReads.empty());
	spRC->Texture_Precache(m_spTex->ID(2));
	EXPECT_EQ(Gets(m_spTex->m_lReads), (std::vector<std::string> {"3 1"})); // 1 MB, then 256 KB
	m_spTex->m_lReads.clear();
	spRC->Texture_Precache(m_spTex->ID(4));
	// The VQ layout takes the console rule: 9 - 3 = 6 levels from start 0, as in the first row of
	// that table.
	EXPECT_EQ(Gets(m_spTex->m_lReads), (std::vector<std::string> {"5 0", "5 1", "5 2", "5 3", "5 4", "5 5"}));

	// Built once until the reset.
	m_spTex->m_lReads.clear();
	spRC->Texture_Precache(m_spTex->ID(0));
	EXPECT_TRUE(m_spTex->m_lReads.empty());
	spRC->Texture_PrecacheFlush();
	spRC->Texture_Precache(m_spTex->ID(0));
	EXPECT_EQ(Gets(m_spTex->m_lReads).size(), 2u);
}

TEST_F(ConsolePrecacheRC, PlayStation2WarnsBeyondTheLevels)
{
	CTexDesc Layout {"Strip", 32768, 16, IMAGE_FORMAT_CLUT8, IMAGE_MEM_COMPRESSTYPE_VQ, 0, 0};
	m_spTex->Add(Layout);
	TPtr<CRenderContextPS2XDF> spRC = NewRC<CRenderContextPS2XDF>();
	spRC->Texture_Precache(m_spTex->ID(0));
	// The literal is split because a hex escape takes in every hex digit that follows, and "cf80"
	// consists of nothing else. Joined, it would be one oversized escape.
	const std::string Line = "\xA7" "cf80WARNING: Tried to loader higher mipmap level than existed for 1.";
	EXPECT_TRUE(m_Log.Has(Line));
	EXPECT_TRUE(std::find(m_Env.m_lConsole.begin(), m_Env.m_lConsole.end(), Line) != m_Env.m_lConsole.end());
}

TEST_F(ConsolePrecacheRC, PlayStation2PicmipCommand)
{
	// The key is spelled with other capitals than the commands and lookups below, and its value
	// must still be found.
	Env()->SetKeyi("r_PicMip2", 1);
	m_spTex->Add(Raw("Big", 512, 512, IMAGE_FORMAT_RGBA32, 2));
	TPtr<CRenderContextPS2XDF> spRC = NewRC<CRenderContextPS2XDF>();
	EXPECT_EQ(spRC->GetPicmip(2), 1);
	m_Env.m_spCon->ExecuteString(CStr("r_picmip 2, 0"));
	EXPECT_EQ(spRC->GetPicmip(2), 0); // no floor
	EXPECT_EQ(m_nMessage5, 1);
	m_Env.m_spCon->ExecuteString(CStr("r_picmip 2, 0"));
	EXPECT_EQ(m_nMessage5, 2); // no change test
	// A group above 15 is brought down to 15 and sends a message, while the GameCube context
	// refuses 16. A negative group is refused here too, so the count stays at 3 below.
	m_Env.m_spCon->ExecuteString(CStr("r_picmip 40, 3"));
	EXPECT_EQ(spRC->GetPicmip(15), 3);
	EXPECT_EQ(Env()->GetValuei("r_picmip15", 0), 3);
	spRC->SetPicmip(-2, 3);
	EXPECT_EQ(m_nMessage5, 3);
	EXPECT_TRUE(std::find(m_Env.m_lConsole.begin(), m_Env.m_lConsole.end(), "r_picmip: texture group -2 is outside 0 to 15.") !=
				m_Env.m_lConsole.end());
}

namespace
{
// One stored vertex buffer; notes every fetch and release.
class COneVB : public CXR_VBContainer
{
public:
	int m_ID = 0;
	std::vector<std::string> m_lCalls;
	int GetNumLocal() override { return 1; }
	int GetID(int) override { return m_ID; }
	// Reports success without filling the buffer; the test is about the order and number of calls,
	// not the geometry.
	bool Get(int _iLocal, CRC_VertexBuffer*, int, CBox3Dfp32*) override
	{
		m_lCalls.push_back("Get " + std::to_string(_iLocal));
		return true;
	}
	void Release(int _iLocal) override { m_lCalls.push_back("Release " + std::to_string(_iLocal)); }
};
} // namespace

TEST_F(ConsolePrecacheRC, GameCubeReadsAMarkedVertexBufferOnce)
{
	// Declared before the context, so it is destroyed after it and outlives any use the context
	// makes of it.
	COneVB VBs;
	VBs.m_ID = m_Env.m_spVBC->AllocID(VBs.GetVBClass(), 0);
	TPtr<CRenderContextGCXDF> spRC = NewRC<CRenderContextGCXDF>();
	spRC->Geometry_ClearPrecached();
	spRC->Geometry_Precache(VBs.m_ID); // not marked for precache
	EXPECT_TRUE(VBs.m_lCalls.empty());
	// Bit 0 is the precache mark, and the other flags are kept. The unmarked call above must not
	// count as done, or the first call after this would read nothing.
	m_Env.m_spVBC->VB_SetFlags(VBs.m_ID, m_Env.m_spVBC->VB_GetFlags(VBs.m_ID) | 1);
	spRC->Geometry_Precache(VBs.m_ID);
	spRC->Geometry_Precache(VBs.m_ID);
	EXPECT_EQ(VBs.m_lCalls, (std::vector<std::string> {"Get 0", "Release 0"}));
}
