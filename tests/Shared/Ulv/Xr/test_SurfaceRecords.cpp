// Stored surface records: the written record byte for byte, round trips of chains,
// generated versions and optimized records, the old versions of every record on
// hand-made fixtures, the faults each reader refuses, and every truncation of a valid
// list.
#include "XRSurf.h"

#include "AnimTestSupport.h"
#include "ConsoleScope.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NTestSupport;
using NAnimTest::BytesOf;
using NAnimTest::CBytes;
using NAnimTest::ReadFileOf;
using CImg = NAnimTest::CImage;
using ::testing::StartsWith;

namespace
{
CBytes MediumBytes()
{
	CXR_MediumDesc Medium;
	return BytesOf([&](CCFile* _pFile) { Medium.Write(_pFile); });
}

// The operator name as stored: 16 bytes, zero after the text.
CImg& Name16(CImg& _Img, const char* _pName)
{
	for (int i = 0; i < 16; i++)
		_Img.U8(uint8(i < int(strlen(_pName)) ? _pName[i] : 0));
	return _Img;
}

// The surface of the golden record: one sequence, one key frame, one layer with one
// operation.
spCXW_Surface MakeGoldenSurface()
{
	spCXW_Surface spSurf = new CXW_Surface;
	// The flags and requirement bits that Init derives, so that a surface read back
	// writes the same record again.
	spSurf->m_Flags = XW_SURFFLAGS_NOCULL | XW_SURFFLAGS_LIGHTING | XW_SURFFLAGS_NEEDDIFFUSE;
	spSurf->m_Requirements = XW_SURFREQ_UNKNOWNOPERATOR;
	spSurf->m_Name = "ROCK";
	spSurf->m_iController = 3;
	spSurf->m_OcclusionMask = 5;
	spSurf->m_DrawOrder = 1.5f;
	spSurf->m_Options = 2;
	spSurf->m_SmoothGroup = 7;
	spSurf->SetNumSequences(1);
	CXW_SurfaceSequence* pSeq = spSurf->m_lspSequences[0];
	pSeq->SetNumKeyFrames(1);
	pSeq->m_iRepSt = -1; // clamped to 0 when read: written as it is
	CXW_SurfaceKeyFrame* pKey = pSeq->m_lspKeys[0];
	pKey->SetDuration(0.25f);
	pKey->m_FogMask = "FOG";
	pKey->m_MaterialType = 2;
	for (int i = 0; i < 4; i++)
	{
		pKey->m_User[i] = i + 1;
		pKey->m_UserF[i] = 0.5f * fp32(i);
	}
	CXW_SurfaceLayer Layer;
	Layer.SetTextureName("STONE");
	Layer.m_Flags = XW_LAYERFLAGS_LIGHTING;
	Layer.m_Mapping = XW_LAYERMAPPING_ENV;
	Layer.m_RasterMode = CRC_RASTERMODE_ALPHABLEND;
	Layer.m_Color = CPixel32(0x80ff0000);
	Layer.m_TexCoordSet = 1;
	Layer.m_lOper.SetLen(1);
	Layer.m_lOper[0].SetOperatorName("Glow");
	Layer.m_lOper[0].m_Components = XW_LAYEROPCOMP_U | XW_LAYEROPCOMP_V;
	Layer.m_lOper[0].m_lParams.SetLen(2);
	Layer.m_lOper[0].m_lParams[0] = 0.5f;
	Layer.m_lOper[0].m_lParams[1] = -1.0f;
	Layer.m_nOper = 1;
	pKey->m_lTextures.Add(Layer);
	return spSurf;
}

// The golden layer record: version, flags, the bytes from mapping to alpha
// reference, one operation and the texture name.
CImg GoldenLayer()
{
	CImg Img;
	Img.U32(0x0103).U32(XW_LAYERFLAGS_LIGHTING).U8(XW_LAYERMAPPING_ENV).U8(CRC_RASTERMODE_ALPHABLEND).U32(0x80ff0000);
	Img.U8(1).U8(0).U8(XW_LAYERTEXENV_MUL).U8(CRC_COMPARE_LESSEQUAL).U8(CRC_COMPARE_GREATEREQUAL).U8(128).U16(1);
	Img.U8(0).U8(0).U16(XW_LAYEROPCOMP_U | XW_LAYEROPCOMP_V);
	Name16(Img, "Glow").U32(2).F32(0.5f).F32(-1.0f);
	Img.Str("STONE");
	return Img;
}

// The fields of a key frame after its version word up to its layer count, as the
// golden surface has them: fog mask "FOG", friction 0.5, material 2, users 1 to 4,
// user floats 0, 0.5, 1, 1.5 and the default medium.
CImg& KeyFields(CImg& _Img)
{
	_Img.Str("FOG").F32(0.5f).F32(0.0f).U32(2).U32(1).U32(2).U32(3).U32(4);
	_Img.F32(0.0f).F32(0.5f).F32(1.0f).F32(1.5f).Bytes(MediumBytes());
	return _Img;
}

// A 0x0202 surface head with the golden surface's fields and _Flags, before the
// sequence count.
CImg& SurfaceHead(CImg& _Img, uint32 _Flags, const char* _pName = "ROCK")
{
	_Img.U16(0x0202).U32(_Flags).Str(_pName).Str("").U32(3).U32(5).F32(1.5f).U16(2).U16(XW_SURFREQ_UNKNOWNOPERATOR).U32(7).F32(30.0f);
	return _Img;
}

TList_Vector<spCXW_Surface> ReadList(const CBytes& _Bytes, int _Count)
{
	TList_Vector<spCXW_Surface> lspSurfaces;
	CXW_Surface::Read(ReadFileOf(_Bytes), lspSurfaces, _Count);
	return lspSurfaces;
}

spCXW_Surface ReadOne(const CBytes& _Bytes)
{
	TList_Vector<spCXW_Surface> lspSurfaces = ReadList(_Bytes, 1);
	return lspSurfaces[0];
}

CBytes WriteList(const std::vector<spCXW_Surface>& _lspSurfaces)
{
	TList_Vector<spCXW_Surface> lspList;
	for (const spCXW_Surface& sp : _lspSurfaces)
		lspList.Add(sp);
	return BytesOf([&](CCFile* _pFile) { CXW_Surface::Write(_pFile, lspList); });
}

// A surface of one key frame with two layers that qualify for a multi-texture version.
spCXW_Surface MakePairSurface(const char* _pName)
{
	spCXW_Surface spSurf = new CXW_Surface;
	spSurf->m_Name = _pName;
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	CXW_SurfaceLayer Layer;
	spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
	Layer.m_RasterMode = CRC_RASTERMODE_ALPHABLEND;
	spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
	return spSurf;
}

class SurfaceRecords : public ::testing::Test
{
protected:
	CConsoleScope m_Con;
	CSurfaceContextScope m_SC;
};
} // namespace

TEST_F(SurfaceRecords, GoldenRecordOfOneLayerWithOneOperation)
{
	const CBytes Bytes = WriteList({MakeGoldenSurface()});
	CImg Golden;
	const uint32 Flags = XW_SURFFLAGS_NOCULL | XW_SURFFLAGS_LIGHTING | XW_SURFFLAGS_NEEDDIFFUSE;
	SurfaceHead(Golden, Flags).U32(1);
	Golden.U16(0x0100).U32(0xffffffff).U32(0).F32(0.0f).F32(0.0f).U32(1);
	Golden.U16(0x0103).F32(1.0f).F32(0.0f).F32(0.25f);
	KeyFields(Golden).U32(1).Bytes(GoldenLayer().m_Bytes);
	EXPECT_EQ(Bytes, Golden.m_Bytes);

	spCXW_Surface spBack = ReadOne(Bytes);
	EXPECT_EQ(spBack->m_lspSequences[0]->m_iRepSt, 0);
	spBack->m_lspSequences[0]->m_iRepSt = -1;
	EXPECT_EQ(BytesOf([&](CCFile* _pFile) { spBack->Write(_pFile); }), Golden.m_Bytes);
	const CXW_SurfaceLayer& Layer = spBack->GetBaseFrame()->m_lTextures[0];
	EXPECT_STREQ(Layer.m_TextureName, "STONE");
	EXPECT_EQ(Layer.m_TextureID, 0);
	EXPECT_FLOAT_EQ(spBack->GetBaseFrame()->m_DurationRecp, 4.0f);
	EXPECT_EQ(spBack->GetBaseFrame()->m_FogMask, CStr("FOG"));
	EXPECT_EQ(spBack->m_Flags, Flags);
	EXPECT_EQ(spBack->m_Requirements, XW_SURFREQ_UNKNOWNOPERATOR);
}

TEST_F(SurfaceRecords, OptimizedRecordIsGolden)
{
	spCXW_Surface spSurf = MakeGoldenSurface();
	CXW_SurfaceLayer& Layer = spSurf->GetBaseFrame()->m_lTextures[0];
	Layer.m_nOper = 0;
	Layer.m_RasterMode = CRC_RASTERMODE_NONE;
	Layer.m_TextureID = 0x10203;
	TPtr<CXW_Surface> spOpt = spSurf->Optimize();
	ASSERT_TRUE(spOpt);
	const CBytes Bytes = WriteList({spOpt});
	CImg Record;
	Record.U32(0x80ff0000).U8(1).U8(4).U8(1);
	Record.U16(0x0203).U16(0x8410 | 0x200).U8(0).U8(0).U8(1);
	for (int i = 0; i < 21; i++)
		Record.U8(0);
	ASSERT_GE(Bytes.size(), 35u);
	EXPECT_EQ(CBytes(Bytes.end() - 35, Bytes.end()), Record.m_Bytes);
	EXPECT_EQ(CBytes(Bytes.begin(), Bytes.begin() + 6),
		CImg().U16(0x0202).U32(XW_SURFFLAGS_NOCULL | XW_SURFFLAGS_LIGHTING | XW_SURFFLAGS_NEEDDIFFUSE | XW_SURFFLAGS_OPTIMIZED).m_Bytes);
	spCXW_Surface spBack = ReadOne(Bytes);
	ASSERT_TRUE(spBack->m_pOptimized);
	EXPECT_EQ(spBack->m_pOptimized->m_lStages[0].m_Blend, 0x8610);
	EXPECT_EQ(spBack->m_Requirements & XW_SURFREQ_PS2, XW_SURFREQ_PS2);

	// Bit 25 without a record is refused before anything is written.
	spOpt->m_pOptimized.reset();
	CBytes Written;
	EXPECT_THAT(MessageOf([&] { Written = WriteList({spOpt}); }), StartsWith("Flag/data mismatch!"));
}

TEST_F(SurfaceRecords, ChainsRoundTripWithTheirOptimizedRecords)
{
	spCXW_Surface spA = MakeGoldenSurface();
	spA->GetBaseFrame()->m_lTextures[0].m_nOper = 0;
	spCXW_Surface spB = spA->Optimize();
	spB->m_Name = "ROCK_PS2";
	spB->m_spNextSurf = spA->Optimize();
	spB->m_spNextSurf->m_Name = "ROCK_LAST";
	spB->m_spNextSurf->m_pOptimized->m_Color = 0x11223344;
	const CBytes Bytes = WriteList({spB});
	spCXW_Surface spBack = ReadOne(Bytes);
	ASSERT_TRUE(spBack->m_spNextSurf);
	EXPECT_EQ(spBack->m_Name, CStr("ROCK_PS2"));
	EXPECT_EQ(spBack->m_spNextSurf->m_Name, CStr("ROCK_LAST"));
	EXPECT_FALSE(spBack->m_spNextSurf->m_spNextSurf);
	// The records follow the whole chain, the last version's first.
	EXPECT_EQ(spBack->m_pOptimized->m_Color, 0x80ff0000u);
	EXPECT_EQ(spBack->m_spNextSurf->m_pOptimized->m_Color, 0x11223344u);
	EXPECT_EQ(CBytes(Bytes.end() - 35, Bytes.end() - 31), CImg().U32(0x80ff0000).m_Bytes);
	EXPECT_TRUE(spB->m_Flags & XW_SURFFLAGS_HASNEXTVERSION);
	EXPECT_FALSE(spB->m_spNextSurf->m_Flags & XW_SURFFLAGS_HASNEXTVERSION);
}

TEST_F(SurfaceRecords, GeneratedVersionsAreMadeAgainWhenRead)
{
	spCXW_Surface spSource = MakePairSurface("PAIR");
	spSource->Init();
	spCXW_Surface spMulti = spSource->CreateMultiTextureVersion();
	ASSERT_TRUE(spMulti);
	// Last in its chain: refused.
	EXPECT_EQ(MessageOf([&] { WriteList({spMulti}); }), "A generated surface cannot be last in surface chain. (Surface: PAIR)");
	// Before its source: only the source is written, and reading puts it back in front.
	spMulti->m_spNextSurf = spSource;
	const CBytes Bytes = WriteList({spMulti});
	EXPECT_EQ(Bytes, WriteList({spSource}));
	spCXW_Surface spBack = ReadOne(Bytes);
	ASSERT_TRUE(spBack->m_spNextSurf);
	EXPECT_TRUE(spBack->m_Flags & XW_SURFFLAGS_GENERATED);
	EXPECT_FALSE(spBack->m_spNextSurf->m_Flags & XW_SURFFLAGS_GENERATED);
	EXPECT_FALSE(spBack->m_spNextSurf->m_spNextSurf);
	// A stored generated bit means nothing.
	CBytes Marked = Bytes;
	Marked[2 + 2] |= uint8(XW_SURFFLAGS_GENERATED >> 16);
	spCXW_Surface spMarked = ReadOne(Marked);
	EXPECT_FALSE(spMarked->m_spNextSurf->m_Flags & XW_SURFFLAGS_GENERATED);
}

TEST_F(SurfaceRecords, UserKeysAndTimes)
{
	spCXW_Surface spSurf = MakeGoldenSurface();
	spSurf->m_spKeys = new CKeyContainer;
	const CBytes NoKeys = WriteList({spSurf});
	EXPECT_FALSE(spSurf->m_Flags & XW_SURFFLAGS_HASUSERKEYS);
	EXPECT_EQ(NoKeys, WriteList({MakeGoldenSurface()}));
	spSurf->m_spKeys->AddKey("A", "B");
	spSurf->GetBaseFrame()->SetDuration(0.125f);
	// Stored times that disagree with the key frames are recomputed.
	spSurf->m_lspSequences[0]->m_RepEndTime = 99.0f;
	spCXW_Surface spBack = ReadOne(WriteList({spSurf}));
	EXPECT_TRUE(spBack->m_Flags & XW_SURFFLAGS_HASUSERKEYS);
	ASSERT_TRUE(spBack->m_spKeys);
	EXPECT_EQ(spBack->m_spKeys->GetKeyValue(0), CStr("B"));
	EXPECT_FLOAT_EQ(spBack->GetBaseFrame()->m_DurationRecp, 8.0f);
	EXPECT_FLOAT_EQ(spBack->m_lspSequences[0]->m_RepEndTime, 0.0f);
	EXPECT_FLOAT_EQ(spBack->m_lspSequences[0]->m_TotTime, 0.125f);
}

TEST_F(SurfaceRecords, OldLayerRecords)
{
	auto Six = [](CImg& _Img) { _Img.U8(7).U8(2).U8(1).U8(3).U8(5).U8(9); };
	auto Skip32 = [](CImg& _Img) {
		for (int i = 0; i < 8; i++)
			_Img.F32(1.0f);
	};
	CImg V100, V101, V102;
	V100.U32(0x0100).U16(0x8002).U8(2).U8(1).U32(0x01020304);
	Skip32(V100);
	V100.Str("OLD");
	V101.U32(0x0101).U16(0x8002).U8(2).U8(1).U32(0x01020304);
	Six(V101);
	Skip32(V101);
	V101.Str("OLD");
	V102.U32(0x0102).U32(0x12345678).U8(2).U8(1).U32(0x01020304);
	Six(V102);
	Skip32(V102);
	V102.U16(1).U8(0).U8(9).U16(0x40);
	Name16(V102, "Scroll").U32(1).F32(2.0f);
	V102.Str("OLD");

	CXW_SurfaceLayer L100, L101, L102;
	L100.m_TextureID = L101.m_TextureID = L102.m_TextureID = 55;
	L100.Read(ReadFileOf(V100.m_Bytes));
	L101.Read(ReadFileOf(V101.m_Bytes));
	L102.Read(ReadFileOf(V102.m_Bytes));
	// 0x0100: the six bytes keep their values.
	EXPECT_EQ(L100.m_Flags, 0x8002u);
	EXPECT_EQ(L100.m_ZFunc, CRC_COMPARE_LESSEQUAL);
	EXPECT_EQ(L100.m_AlphaRef, 128);
	EXPECT_EQ(L100.m_nOper, 0);
	// 0x0101: flags in the low 16 bits, the six bytes (set 7 clamped to 3), no
	// operations, texture ID 0.
	EXPECT_EQ(L101.m_Flags, 0x8002u);
	EXPECT_EQ(L101.m_TexCoordSet, 3);
	EXPECT_EQ(L101.m_GroupLength, 2);
	EXPECT_EQ(L101.m_AlphaRef, 9);
	EXPECT_EQ(L101.m_nOper, 0);
	EXPECT_EQ(L101.m_TextureID, 0);
	EXPECT_STREQ(L101.m_TextureName, "OLD");
	EXPECT_EQ(uint32(L101.m_Color), 0x01020304u);
	// 0x0102: 32-bit flags and operations.
	EXPECT_EQ(L102.m_Flags, 0x12345678u);
	ASSERT_EQ(L102.m_nOper, 1);
	EXPECT_STREQ(L102.m_lOper[0].m_OperatorName, "Scroll");
	EXPECT_EQ(L102.m_lOper[0].m_iOperatorID, 9);
	EXPECT_EQ(L102.m_lOper[0].m_lParams[0], 2.0f);
	EXPECT_EQ(L102.m_TextureID, 0);

	CImg V104;
	V104.U32(0x0104);
	EXPECT_EQ(MessageOf([&] { CXW_SurfaceLayer().Read(ReadFileOf(V104.m_Bytes)); }), "Unsupported layer-version (0104)");
	CImg Long;
	Long.U32(0x0101).U16(0).U8(0).U8(0).U32(0);
	Six(Long);
	Skip32(Long);
	Long.Str("ABCDEFGHIJKLMNOPQRSTUVWX");
	EXPECT_EQ(MessageOf([&] { CXW_SurfaceLayer().Read(ReadFileOf(Long.m_Bytes)); }), "Too long texture-name (24/23)");
}

TEST_F(SurfaceRecords, OperationRecordFaults)
{
	CImg NoEnd;
	NoEnd.U8(0).U8(0).U16(0);
	for (int i = 0; i < 16; i++)
		NoEnd.U8('A');
	NoEnd.U32(0);
	CXW_LayerOperation Oper;
	Oper.Read(ReadFileOf(NoEnd.m_Bytes));
	EXPECT_STREQ(Oper.m_OperatorName, "AAAAAAAAAAAAAAA");
	CImg Many;
	Many.U8(0).U8(0).U16(0);
	Name16(Many, "Wave").U32(257);
	for (int i = 0; i < 257; i++)
		Many.F32(0.0f);
	EXPECT_EQ(MessageOf([&] { CXW_LayerOperation().Read(ReadFileOf(Many.m_Bytes)); }), "Too many parameters.");
}

TEST_F(SurfaceRecords, OldKeyFrameRecords)
{
	const CImg Layer = GoldenLayer();
	struct CCase
	{
		int m_Version;
		bool m_bDuration;
	} lCases[] = {{0x0100, false}, {0x0101, true}, {0x0102, true}};
	for (const CCase& Case : lCases)
	{
		CImg Img;
		Img.U16(uint16(Case.m_Version));
		if (Case.m_bDuration)
			Img.F32(0.5f);
		KeyFields(Img);
		if (Case.m_Version == 0x0102)
			Img.U32(1).Bytes(Layer.m_Bytes);
		else
			Img.U32(1).U32(1).Bytes(Layer.m_Bytes).Bytes(Layer.m_Bytes);
		CXW_SurfaceKeyFrame Key;
		Key.m_PolygonOffsetScale = 3.0f;
		Key.Read(ReadFileOf(Img.m_Bytes));
		EXPECT_FLOAT_EQ(Key.m_Duration, Case.m_bDuration ? 0.5f : 0.1f) << Case.m_Version;
		EXPECT_FLOAT_EQ(Key.m_DurationRecp, Case.m_bDuration ? 2.0f : 10.0f);
		EXPECT_FLOAT_EQ(Key.m_PolygonOffsetScale, 3.0f);
		EXPECT_EQ(Key.m_User[3], 4);
		EXPECT_EQ(Key.m_lTextures.Len(), 1);
		EXPECT_STREQ(Key.m_lTextures[0].m_TextureName, "STONE");
	}
	CImg V104;
	V104.U16(0x0104);
	EXPECT_EQ(MessageOf([&] { CXW_SurfaceKeyFrame().Read(ReadFileOf(V104.m_Bytes)); }), "Unsupported surface-keyframe version 0104");
	CImg Seq;
	Seq.U16(0x0101);
	EXPECT_EQ(MessageOf([&] { CXW_SurfaceSequence().Read(ReadFileOf(Seq.m_Bytes)); }), "Unsupported surface-sequence version 0101");
}

TEST_F(SurfaceRecords, OldSurfaceRecords)
{
	const CImg Layer = GoldenLayer();
	CImg Sequences;
	Sequences.U32(1).U16(0x0100).U32(0).U32(0).F32(0).F32(0).U32(1).U16(0x0103).F32(1.0f).F32(0.0f).F32(0.25f);
	KeyFields(Sequences).U32(1).Bytes(Layer.m_Bytes);
	CImg Keys;
	{
		CKeyContainer Old;
		Old.AddKey("OCCLUSIONMASK", "9");
		Old.AddKey("X", "Y");
		Keys.Bytes(BytesOf([&](CCFile* _pFile) { Old.Write(_pFile); }));
	}

	// 0x0201: head, sequences, then always the user keys; "OCCLUSIONMASK" moves into
	// its field. The bits of a chain and an optimized record mean nothing here.
	CImg V201;
	V201.U16(0x0201).U32(XW_SURFFLAGS_NOCULL | XW_SURFFLAGS_HASNEXTVERSION | XW_SURFFLAGS_OPTIMIZED).Str("OLD").Str("NODE").U32(4);
	V201.Bytes(Sequences.m_Bytes).Bytes(Keys.m_Bytes);
	spCXW_Surface sp201 = ReadOne(V201.m_Bytes);
	EXPECT_EQ(sp201->m_OcclusionMask, 9);
	EXPECT_EQ(sp201->m_iController, 4);
	EXPECT_EQ(sp201->m_NodeName, CStr("NODE"));
	EXPECT_FALSE(sp201->m_spNextSurf);
	EXPECT_FALSE(sp201->m_pOptimized);
	EXPECT_EQ(sp201->m_Flags & (XW_SURFFLAGS_HASNEXTVERSION | XW_SURFFLAGS_OPTIMIZED), 0u);
	EXPECT_FLOAT_EQ(sp201->m_SmoothAngle, 30.0f);
	EXPECT_STREQ(sp201->GetBaseFrame()->m_lTextures[0].m_TextureName, "STONE");

	// 0x0200: no user keys.
	CImg V200;
	V200.U16(0x0200).U32(0).Str("OLD").Str("").U32(4).Bytes(Sequences.m_Bytes);
	spCXW_Surface sp200 = ReadOne(V200.m_Bytes);
	EXPECT_FALSE(sp200->m_spKeys);
	EXPECT_EQ(sp200->GetNumSequences(), 1);

	// 0x0102: the layers straight in the head, one list dropped, physics and medium.
	CImg V102;
	V102.U16(0x0102).U32(0).Str("OLD").Str("").U16(1).U16(1).Bytes(Layer.m_Bytes).Bytes(Layer.m_Bytes);
	V102.F32(0.75f).U32(0).F32(0.25f).U32(0).U32(0).Bytes(MediumBytes()).Bytes(Keys.m_Bytes);
	spCXW_Surface sp102 = ReadOne(V102.m_Bytes);
	ASSERT_EQ(sp102->GetNumSequences(), 1);
	CXW_SurfaceKeyFrame* pKey = sp102->GetBaseFrame();
	EXPECT_EQ(pKey->m_lTextures.Len(), 1);
	EXPECT_FLOAT_EQ(pKey->m_Friction, 0.75f);
	EXPECT_FLOAT_EQ(pKey->m_Elasticy, 0.25f);
	EXPECT_EQ(sp102->m_OcclusionMask, 9);

	CImg V203;
	V203.U16(0x0203).Bytes(CBytes(32, 0));
	std::string Message;
	EXPECT_THAT(FunctionOf([&] { ReadOne(V203.m_Bytes); }, &Message), ::testing::EndsWith("Read"));
	EXPECT_EQ(Message, "Unsupported surface-version 2.3");
}

// A surface is drawn from its key frames: a record without a sequence, or with a
// sequence of no key frames, is refused when read, naming the surface, and the writer
// refuses to store one.
TEST_F(SurfaceRecords, SurfacesWithoutSequencesOrKeyFramesAreRefused)
{
	CImg Key;
	Key.U16(0x0103).F32(1.0f).F32(0.0f).F32(0.25f);
	KeyFields(Key).U32(1).Bytes(GoldenLayer().m_Bytes);
	auto Sequence = [&](CImg& _Img, int _nKeys) {
		_Img.U16(0x0100).U32(0).U32(0).F32(0).F32(0).U32(uint32(_nKeys));
		for (int k = 0; k < _nKeys; k++)
			_Img.Bytes(Key.m_Bytes);
	};
	struct CCase
	{
		std::vector<int> m_lKeys; // key frames of each stored sequence
		const char* m_pMessage;
	};
	const CCase lCases[] = {
		{{}, "Surface have no sequences (ROCK)"},
		{{0}, "Surface sequence 0 have no key-frames (ROCK)"},
		{{1, 0}, "Surface sequence 1 have no key-frames (ROCK)"},
		{{1, 2}, ""},
	};
	for (const CCase& Case : lCases)
	{
		CImg Img;
		SurfaceHead(Img, 0).U32(uint32(Case.m_lKeys.size()));
		for (int n : Case.m_lKeys)
			Sequence(Img, n);
		TList_Vector<spCXW_Surface> lspSurfaces;
		lspSurfaces.Add(MakeGoldenSurface());
		EXPECT_EQ(MessageOf([&] { CXW_Surface::Read(ReadFileOf(Img.m_Bytes), lspSurfaces, 1); }), Case.m_pMessage)
			<< Case.m_lKeys.size();
		if (*Case.m_pMessage)
		{
			EXPECT_EQ(lspSurfaces.Len(), 1); // the caller's list is kept
		}
	}

	spCXW_Surface spNone = MakeGoldenSurface();
	spNone->m_lspSequences.Destroy();
	EXPECT_EQ(MessageOf([&] { WriteList({spNone}); }), "Surface have no sequences (ROCK)");
	spCXW_Surface spEmpty = MakeGoldenSurface();
	spEmpty->m_lspSequences[0]->m_lspKeys.Destroy();
	EXPECT_EQ(MessageOf([&] { WriteList({spEmpty}); }), "Surface sequence 0 have no key-frames (ROCK)");
}

TEST_F(SurfaceRecords, ReadingNeedsTheSurfaceContext)
{
	const CBytes Bytes = WriteList({MakeGoldenSurface()});
	CPutAside NoContext("SYSTEM.SURFACECONTEXT");
	EXPECT_EQ(MessageOf([&] { ReadOne(Bytes); }), "No surface-context available.");
}

// Every truncation of a valid list ends in a CCException, and the list given to the
// reader keeps what it held.
TEST_F(SurfaceRecords, EveryTruncationRaises)
{
	spCXW_Surface spChain = MakeGoldenSurface();
	spChain->m_spKeys = new CKeyContainer;
	spChain->m_spKeys->AddKey("K", "V");
	spChain->GetBaseFrame()->m_lTextures[0].m_nOper = 0;
	spChain->m_spNextSurf = spChain->Optimize();
	const CBytes Bytes = WriteList({spChain, MakePairSurface("PAIR")});
	ASSERT_EQ(ReadList(Bytes, 2).Len(), 2);
	for (size_t n = 0; n < Bytes.size(); n++)
	{
		TList_Vector<spCXW_Surface> lspSurfaces;
		lspSurfaces.Add(MakeGoldenSurface());
		const CBytes Cut(Bytes.begin(), Bytes.begin() + n);
		EXPECT_NE(MessageOf([&] { CXW_Surface::Read(ReadFileOf(Cut), lspSurfaces, 2); }), "") << n;
		ASSERT_EQ(lspSurfaces.Len(), 1);
		EXPECT_EQ(lspSurfaces[0]->m_Name, CStr("ROCK"));
	}
	TThinArray<spCXW_Surface> lspThin;
	CXW_Surface::Read(ReadFileOf(Bytes), lspThin, 2);
	ASSERT_EQ(lspThin.Len(), 2);
	EXPECT_EQ(lspThin[1]->m_Name, CStr("PAIR"));
	EXPECT_TRUE(lspThin[1]->m_Flags & XW_SURFFLAGS_GENERATED);
}
