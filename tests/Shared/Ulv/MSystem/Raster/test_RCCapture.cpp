// The capture context and its buffer: what one wire, a vertex batch and an attribute
// block record, the replay and the three things it changes, the capture file's
// layout, a round trip, damaged files and operations, and a failed write.
#include "Raster/MRC_Capture.h"
#include "MDataFile.h"
#include "MRTC_ByteOrder.h"
#include "LogCapture.h"
#include "TestRenderContext.h"
#include "FuzzSeeds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

using namespace NTestSupport;

namespace
{
class CRCCaptureTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	TPtr<CRenderContextCapture> m_spRC;
	CRC_Viewport m_VP;

	void SetUp() override
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CRenderContextCapture");
		m_spRC = dynamic_cast<CRenderContextCapture*>(spObj.Get());
		ASSERT_TRUE(m_spRC);
		m_spRC->Create(nullptr, nullptr);
		m_spRC->BeginScene(&m_VP);
	}
	CRenderContextCapture& RC() { return *m_spRC; }
	CCaptureBuffer& Buffer() { return *m_spRC->GetCaptureBuffer(); }
	// The indices of the operations of one opcode.
	std::vector<int> Ops(int _Opcode)
	{
		std::vector<int> l;
		for (int i = 0; i < Buffer().GetNumOps(); i++)
			if (Buffer().GetOp(i).m_Opcode == _Opcode)
				l.push_back(i);
		return l;
	}
	// A scene with a wire, a coloured triangle and an attribute block with two lights.
	void RecordScene(const CRC_Light* _pLights)
	{
		static const CVec3Dfp32 s_lV[3] = {CVec3Dfp32(0, 0, 5), CVec3Dfp32(1, 0, 5), CVec3Dfp32(0, 1, 5)};
		static const CPixel32 s_lCol[3] = {0xffff0000, 0xff00ff00, 0xff0000ff};
		RC().Render_Wire(CVec3Dfp32(1, 2, 3), CVec3Dfp32(4, 5, 6), 0xff102030);
		RC().Attrib_Lights(_pLights, 2);
		RC().Attrib_TextureID(0, 7);
		RC().Geometry_VertexArray(s_lV, 3, 1);
		RC().Geometry_ColorArray(s_lCol);
		uint16 lIndices[3] = {0, 1, 2};
		RC().Render_IndexedTriangles(lIndices, 1);
	}
};

CMat4Dfp32 Translation(fp32 _x, fp32 _y, fp32 _z)
{
	CMat4Dfp32 M;
	M.Unit();
	M.SetRow(3, CVec3Dfp32(_x, _y, _z));
	return M;
}

fp32 F32At(const uint8* _p)
{
	fp32 f;
	memcpy(&f, _p, 4);
	return f;
}

std::vector<uint8> OpBytes(CCaptureBuffer& _B, int _i)
{
	const uint8* p = _B.GetOpData(_i);
	return std::vector<uint8>(p, p + _B.GetOp(_i).m_Used);
}

CRC_Light Light(int _Type, uint32 _Color, fp32 _x)
{
	CRC_Light L;
	L.m_Type = _Type;
	L.m_Color = _Color;
	L.m_Pos = CVec3Dfp32(_x, 2, 3);
	L.m_Direction = CVec3Dfp32(0, 0, 1);
	L.m_Attenuation = 0.25f;
	return L;
}
} // namespace

TEST(RCCaptureBare, BeginSceneNeedsCreateAndTheLightRecordIsItsOwn)
{
	CRenderEnv Env;
	TPtr<CRenderContextCapture> spRC = new CRenderContextCapture;
	CRC_Viewport VP;
	EXPECT_EQ(RaisedAt([&] { spRC->BeginScene(&VP); }),
		std::make_pair(std::string("No capture buffer."), std::string("BeginScene")));
	EXPECT_FALSE(spRC->GetCaptureBuffer());
	EXPECT_EQ(spRC->GetName(), TFStr<252>("Capture"));

	// The 48-byte light record, field by field.
	const CRC_Light Default;
	EXPECT_EQ(std::make_tuple(Default.m_Type, uint32(Default.m_Color), Default.m_Attenuation), std::make_tuple(0, 0xffffffffu, 0.0f));
	uint8 lRecord[48];
	Light(2, 0x11223344, 1.5f).Write(lRecord);
	EXPECT_EQ(MRTC_LoadLE32(lRecord), 2u);
	EXPECT_EQ(MRTC_LoadLE32(lRecord + 4), 0x11223344u);
	EXPECT_EQ(MRTC_LoadLE32(lRecord + 8), 0u);
	EXPECT_EQ(F32At(lRecord + 12), 1.5f);
	EXPECT_EQ(F32At(lRecord + 32), 1.0f); // direction z
	EXPECT_EQ(F32At(lRecord + 40), 0.25f);
	CRC_Light Back;
	Back.Read(lRecord);
	EXPECT_EQ(Back.m_Pos.x, 1.5f);
}

TEST_F(CRCCaptureTest, OneWireIsOneTransformedOperationThatReplaysAsTheWire)
{
	RC().Matrix_Set(Translation(10, 0, 0));
	RC().Render_Wire(CVec3Dfp32(1, 2, 3), CVec3Dfp32(4, 5, 6), 0xff102030);
	ASSERT_EQ(Buffer().GetNumOps(), 1);
	EXPECT_EQ(Buffer().GetOp(0).m_Opcode, CAPTURE_OP_WIRE);
	EXPECT_EQ(Buffer().GetOp(0).m_Used, 28);
	const uint8* p = Buffer().GetOpData(0);
	EXPECT_EQ(std::make_tuple(F32At(p), F32At(p + 4), F32At(p + 8)), std::make_tuple(11.0f, 2.0f, 3.0f));
	EXPECT_EQ(F32At(p + 12), 14.0f);
	EXPECT_EQ(MRTC_LoadLE32(p + 24), 0xff102030u);

	TPtr<CRecordingRC> spTarget = new CRecordingRC;
	spTarget->Create(nullptr, nullptr);
	Buffer().Render(spTarget);
	std::vector<CRCCall> l = spTarget->Calls("Render_Wire");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_lV[0].x, 11.0f);
	EXPECT_EQ(l[0].m_lV[1].x, 14.0f);
	EXPECT_EQ(l[0].m_Color, 0xff102030u);

	// A new scene starts with an empty buffer; a replay into something else does nothing.
	RC().BeginScene(&m_VP);
	EXPECT_EQ(Buffer().GetNumOps(), 0);
	Buffer().Render(&Buffer());
}

TEST_F(CRCCaptureTest, VertexBatchesHoldTheTransformedArraysTheirMaskNames)
{
	const CVec3Dfp32 lV[3] = {CVec3Dfp32(0, 0, 5), CVec3Dfp32(1, 0, 5), CVec3Dfp32(0, 1, 5)};
	RC().Matrix_Set(Translation(0, 0, 1));
	RC().Geometry_VertexArray(lV, 3, 1);
	uint16 lIndices[3] = {0, 1, 2};
	RC().Render_IndexedTriangles(lIndices, 1);
	std::vector<int> lPoly = Ops(CAPTURE_OP_POLYGON);
	ASSERT_EQ(lPoly.size(), 1u);
	const CCaptureOp& Op = Buffer().GetOp(lPoly[0]);
	EXPECT_EQ(Op.m_Used, 8 + 12 * 3 + 4);
	const uint8* p = Buffer().GetOpData(lPoly[0]);
	EXPECT_EQ(MRTC_LoadLE32(p), 0u);
	EXPECT_EQ(MRTC_LoadLE32(p + 4), 3u);
	EXPECT_EQ(F32At(p + 8 + 8), 6.0f); // first vertex z, moved by the model transform
	EXPECT_EQ(MRTC_LoadLE32(p + 44), 0xffffffffu);

	// Colours, coordinates of set 0 and normals: mask 1 | 4 | 64, 16 + 16 + 12 bytes each.
	const CPixel32 lCol[3] = {0xffffffff, 0xffffffff, 0xffffffff};
	const CVec2Dfp32 lTV[3] = {CVec2Dfp32(0, 0), CVec2Dfp32(1, 0), CVec2Dfp32(0, 1)};
	RC().Geometry_ColorArray(lCol);
	RC().Geometry_TVertexArray(lTV, 0);
	RC().Matrix_SetMode(CRC_MATRIX_TEXTURE0);
	RC().Matrix_Set(Translation(0.5f, 0, 0));
	RC().Matrix_SetMode(CRC_MATRIX_MODEL);
	RC().Render_IndexedTriangles(lIndices, 1);
	lPoly = Ops(CAPTURE_OP_POLYGON);
	ASSERT_EQ(lPoly.size(), 2u);
	p = Buffer().GetOpData(lPoly[1]);
	EXPECT_EQ(MRTC_LoadLE32(p), uint32(CAPTURE_POLY_COL | CAPTURE_POLY_TV0));
	EXPECT_EQ(Buffer().GetOp(lPoly[1]).m_Used, 8 + 12 * 3 + 2 * 16 * 3 + 4);
	// Set 0 of the second vertex: (1, 0, 0, 1) times the texture matrix.
	EXPECT_EQ(F32At(p + 8 + 36 + 48 + 16), 1.5f);

	// Through the wire flag every edge becomes a wire.
	RC().BeginScene(&m_VP);
	RC().Geometry_VertexArray(lV, 3, 1);
	RC().Attrib_GlobalEnable(R_FLG_WIRE);
	RC().Render_IndexedTriangles(lIndices, 1);
	EXPECT_EQ(Ops(CAPTURE_OP_WIRE).size(), 3u);
	EXPECT_TRUE(Ops(CAPTURE_OP_POLYGON).empty());
	// A primitive stream too (one entry of one triangle): its three edges, no batch.
	uint16 lStream[] = {uint16(CRC_RIP_TRIANGLES | (5 << 8)), 1, 0, 1, 2};
	RC().Render_IndexedPrimitives(lStream, 5);
	EXPECT_EQ(Ops(CAPTURE_OP_WIRE).size(), 6u);
	EXPECT_TRUE(Ops(CAPTURE_OP_POLYGON).empty());
	// Without the flag the stream's triangle is one batch.
	RC().Attrib_GlobalDisable(R_FLG_WIRE);
	RC().Render_IndexedPrimitives(lStream, 5);
	EXPECT_EQ(Ops(CAPTURE_OP_WIRE).size(), 6u);
	EXPECT_EQ(Ops(CAPTURE_OP_POLYGON).size(), 1u);
}

namespace
{
// A target that keeps the normals and specular colours it is given.
class CNormalTarget : public CRecordingRC
{
public:
	std::vector<CVec3Dfp32> m_lN;
	std::vector<CVec4Dfp32> m_lSpec;
	void Internal_RenderPolygon(int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN, const CVec4Dfp32* _pCol,
		const CVec4Dfp32* _pSpec, const fp32* _pFog, const fp32* _pTV0, const fp32* _pTV1, const fp32* _pTV2,
		const fp32* _pTV3, CPixel32 _Color) override
	{
		CRecordingRC::Internal_RenderPolygon(_nV, _pV, _pN, _pCol, _pSpec, _pFog, _pTV0, _pTV1, _pTV2, _pTV3, _Color);
		m_lN.assign(_pN, _pN ? _pN + _nV : _pN);
		m_lSpec.assign(_pSpec, _pSpec ? _pSpec + _nV : _pSpec);
	}
};
} // namespace

TEST_F(CRCCaptureTest, NormalsTurnWithTheModelTransformAndSpecularColoursAreKept)
{
	// A quarter turn about z and a move along x: positions take both, normals only the turn.
	CMat4Dfp32 M;
	M.Unit();
	M.k[0][0] = 0, M.k[0][1] = 1, M.k[1][0] = -1, M.k[1][1] = 0;
	M.k[3][0] = 10;
	RC().Matrix_Set(M);
	RC().Matrix_Update();
	const CVec3Dfp32 lV[2] = {CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 2, 3)};
	const CVec3Dfp32 lN[2] = {CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)};
	const CVec4Dfp32 lSpec[2] = {CVec4Dfp32(0.25f, 0.5f, 0.75f, 1.0f), CVec4Dfp32(1, 0, 0, 0.5f)};
	RC().Internal_RenderPolygon(2, lV, lN, nullptr, lSpec, nullptr, nullptr, nullptr, nullptr, nullptr, 0xff010203);
	std::vector<int> lPoly = Ops(CAPTURE_OP_POLYGON);
	ASSERT_EQ(lPoly.size(), 1u);
	// Mask, count, 2 positions, 2 specular colours, 2 normals, the colour.
	ASSERT_EQ(Buffer().GetOp(lPoly[0]).m_Used, 8 + 2 * 12 + 2 * 16 + 2 * 12 + 4);
	const uint8* p = Buffer().GetOpData(lPoly[0]);
	EXPECT_EQ(MRTC_LoadLE32(p), uint32(CAPTURE_POLY_SPEC | CAPTURE_POLY_NORMAL));
	const fp32 lWant[] = {10, 1, 0, 8, 0, 3, 0.25f, 0.5f, 0.75f, 1, 1, 0, 0, 0.5f, 0, 1, 0, -1, 0, 0};
	for (int i = 0; i < 20; i++)
		EXPECT_EQ(F32At(p + 8 + 4 * i), lWant[i]) << i;
	EXPECT_EQ(MRTC_LoadLE32(p + 88), 0xff010203u);

	// The replay hands both arrays back.
	TPtr<CNormalTarget> spTarget = new CNormalTarget;
	spTarget->Create(nullptr, nullptr);
	Buffer().Render(spTarget);
	ASSERT_EQ(spTarget->m_lN.size(), 2u);
	EXPECT_EQ(spTarget->m_lN[0].k[1], 1.0f);
	EXPECT_EQ(spTarget->m_lN[1].k[0], -1.0f);
	ASSERT_EQ(spTarget->m_lSpec.size(), 2u);
	EXPECT_EQ(spTarget->m_lSpec[0].k[2], 0.75f);
	EXPECT_EQ(spTarget->m_lSpec[1].k[3], 0.5f);

	// Vertex buffers given by ID are not recorded.
	const int nOps = Buffer().GetNumOps();
	RC().Geometry_VertexBuffer(3, 1);
	RC().Render_VertexBuffer(3, 1);
	EXPECT_EQ(Buffer().GetNumOps(), nOps);
}

TEST_F(CRCCaptureTest, DamagedBatchesAndShortBlocksAreSkippedWithTheirFault)
{
	const CVec3Dfp32 lV[3] = {CVec3Dfp32(0, 0, 5), CVec3Dfp32(1, 0, 5), CVec3Dfp32(0, 1, 5)};
	for (int i = 0; i < 4; i++)
		RC().Internal_RenderPolygon(3, lV, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
	CRC_Attributes A;
	RC().Internal_SetAttribAll(&A);
	std::vector<int> lPoly = Ops(CAPTURE_OP_POLYGON), lAttrib = Ops(CAPTURE_OP_ATTRIB);
	ASSERT_EQ(lPoly.size(), 4u);
	ASSERT_FALSE(lAttrib.empty());
	CCaptureBuffer& B = Buffer();
	auto Heap = [&](int _iOp) { return &B.m_lHeap[B.GetOp(_iOp).m_HeapOffset]; };
	B.m_lOps[lPoly[0]].m_Used = 7;
	MRTC_StoreLE32(Heap(lPoly[1]), 0x80);
	MRTC_StoreLE32(Heap(lPoly[2]) + 4, 0);
	MRTC_StoreLE32(Heap(lPoly[3]) + 4, 129);
	B.m_lOps[lAttrib.back()].m_Used = CAPTURE_ATTRIB_SIZE - 1;
	// An opcode this buffer does not know is passed over without a word.
	CCaptureOp Unknown = B.GetOp(lPoly[0]);
	Unknown.m_Opcode = 9;
	B.m_lOps.Add(Unknown);

	TPtr<CRecordingRC> spTarget = new CRecordingRC;
	spTarget->Create(nullptr, nullptr);
	CLogCapture Log;
	B.Render(spTarget);
	EXPECT_EQ(spTarget->Count("Internal_RenderPolygon"), 0);
	EXPECT_EQ(spTarget->Count("Internal_SetAttribAll"), int(lAttrib.size()) - 1);
	const std::string Head = "(CCaptureBuffer::Render) Operation ";
	EXPECT_TRUE(Log.Has(Head + std::to_string(lPoly[0]) + " (opcode 2) skipped: a vertex batch needs its mask and count."));
	EXPECT_TRUE(Log.Has(Head + std::to_string(lPoly[1]) + " (opcode 2) skipped: unknown arrays in the mask."));
	EXPECT_TRUE(Log.Has(Head + std::to_string(lPoly[2]) + " (opcode 2) skipped: a vertex batch holds 1 to 128 vertices."));
	EXPECT_TRUE(Log.Has(Head + std::to_string(lPoly[3]) + " (opcode 2) skipped: a vertex batch holds 1 to 128 vertices."));
	EXPECT_TRUE(Log.Has(Head + std::to_string(lAttrib.back()) + " (opcode 3) skipped: an attribute block needs 184 bytes."));
	EXPECT_EQ(Log.Count(Head), 5);
}

TEST_F(CRCCaptureTest, ClippedPolygonsAndWiresOutsideTheVerticesAreSkipped)
{
	RC().Clip_Push();
	RC().Clip_AddPlane(CPlane3Dfp32(CVec3Dfp32(1, 0, 0), 0.0f), nullptr, true);
	const CVec3Dfp32 lV[3] = {CVec3Dfp32(-1, 0, 5), CVec3Dfp32(1, 1, 5), CVec3Dfp32(1, -1, 5)};
	RC().Geometry_VertexArray(lV, 3, 1);
	uint16 lIndices[4] = {0, 1, 2, 9};
	RC().Render_IndexedTriangles(lIndices, 1);
	std::vector<int> lPoly = Ops(CAPTURE_OP_POLYGON);
	ASSERT_EQ(lPoly.size(), 1u);
	EXPECT_EQ(MRTC_LoadLE32(Buffer().GetOpData(lPoly[0]) + 4), 4u);

	RC().Render_IndexedWires(lIndices, 4); // (0, 1) and (2, 9): the second is skipped
	EXPECT_EQ(Ops(CAPTURE_OP_WIRE).size(), 1u);
	EXPECT_EQ(RaisedOf([&] {
		std::vector<CVec3Dfp32> lMany(129, CVec3Dfp32(0, 0, 0));
		RC().Internal_RenderPolygon(129, lMany.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
			nullptr, 0);
	}).first,
		"Too many vertices.");
}

TEST_F(CRCCaptureTest, AttributeBlocksAreRecordedWithTheirLightsAndReplayAdditiveUntexturedWithoutDepthWrites)
{
	const CRC_Light lLights[2] = {Light(0, 0xff808080, 1), Light(2, 0xff404040, 2)};
	RecordScene(lLights);
	std::vector<int> lAttrib = Ops(CAPTURE_OP_ATTRIB);
	ASSERT_EQ(lAttrib.size(), 1u);
	EXPECT_EQ(Buffer().GetOp(lAttrib[0]).m_Used, 280);
	const uint8* p = Buffer().GetOpData(lAttrib[0]);
	EXPECT_EQ(MRTC_LoadLE32(p + 56), 0u); // the light pointer is not stored
	EXPECT_EQ(MRTC_LoadLE32(p + 60), 2u);
	EXPECT_EQ(MRTC_LoadLE32(p + 64), 7u); // texture of unit 0
	EXPECT_EQ(MRTC_LoadLE32(p + 12), uint32(CRC_FLAGS_DEFAULT));
	EXPECT_EQ(MRTC_LoadLE32(p + 180), 2u);
	EXPECT_EQ(MRTC_LoadLE32(p + 184 + 48 + 4), 0xff404040u);

	// Without lights: 184 bytes and a count of 0.
	RC().Attrib_Lights(nullptr, 3);
	RC().Attrib_Update();
	lAttrib = Ops(CAPTURE_OP_ATTRIB);
	ASSERT_EQ(lAttrib.size(), 2u);
	EXPECT_EQ(Buffer().GetOp(lAttrib[1]).m_Used, 184);
	EXPECT_EQ(MRTC_LoadLE32(Buffer().GetOpData(lAttrib[1]) + 60), 0u);

	TPtr<CRecordingRC> spTarget = new CRecordingRC;
	spTarget->Create(nullptr, nullptr);
	Buffer().Render(spTarget);
	std::vector<CRCCall> lAll = spTarget->Calls("Internal_SetAttribAll");
	std::vector<CRCCall> lReserved = spTarget->Calls("Internal_Reserved");
	ASSERT_EQ(lAll.size(), 2u);
	ASSERT_EQ(lReserved.size(), 2u);
	EXPECT_EQ(lReserved[0].m_Int0, 4);
	const CRC_Attributes& A = lAll[0].m_Attrib;
	EXPECT_EQ(A.m_TextureID[0], 0);
	EXPECT_EQ(A.m_RasterMode, CRC_RASTERMODE_ADD);
	EXPECT_FALSE(A.m_Flags & CRC_FLAGS_ZWRITE);
	EXPECT_TRUE(A.m_Flags & CRC_FLAGS_ZCOMPARE);
	ASSERT_EQ(A.m_nLights, 2);
	ASSERT_TRUE(A.m_pLights);
	EXPECT_EQ(uint32(A.m_pLights[1].m_Color), 0xff404040u);
	EXPECT_EQ(A.m_pLights[1].m_Pos.x, 2.0f);
	EXPECT_EQ(lAll[1].m_Attrib.m_pLights, nullptr);
	// The batch replays with its colours as floats.
	std::vector<CRCCall> lPoly = spTarget->Calls("Internal_RenderPolygon");
	ASSERT_EQ(lPoly.size(), 1u);
	ASSERT_EQ(lPoly[0].m_lColF.size(), 3u);
	EXPECT_FLOAT_EQ(lPoly[0].m_lColF[0].x, 1.0f);
	EXPECT_FLOAT_EQ(lPoly[0].m_lColF[0].y, 0.0f);
}

TEST_F(CRCCaptureTest, TheCaptureFileHoldsTheRootTheWholeHeapAndTwelveBytesPerOperation)
{
	const CRC_Light lLights[2] = {Light(0, 0xff808080, 1), Light(2, 0xff404040, 2)};
	RecordScene(lLights);
	CTempFolder Dir;
	const std::string Path = Dir / "scene.xcp";
	{
		CLogCapture Log;
		Buffer().Write(Path.c_str());
		EXPECT_TRUE(Log.Has("(CCaptureBuffer::Write) nOps " + std::to_string(Buffer().GetNumOps())));
		EXPECT_TRUE(Log.Has("(CCaptureBuffer::Write) Heap " + std::to_string(Buffer().m_lHeap.Len())));
	}
	EXPECT_FALSE(std::filesystem::exists(Path + ".tmp"));

	CDataFile DF;
	DF.Open(Path.c_str());
	ASSERT_TRUE(DF.GetNext("CAPTURE3"));
	EXPECT_EQ(DF.GetEntrySize(), 0);
	EXPECT_EQ(DF.GetUserData(), Buffer().GetNumOps());
	EXPECT_EQ(DF.GetUserData2(), 0);
	ASSERT_TRUE(DF.GetSubDir());
	ASSERT_TRUE(DF.GetNext("HEAP"));
	// The whole heap, not only the used part.
	EXPECT_EQ(DF.GetEntrySize(), Buffer().m_lHeap.Len());
	EXPECT_EQ(DF.GetUserData(), Buffer().m_lHeap.Len());
	TList_Vector<uint8> lHeap = DF.ReadEntry();
	ASSERT_GE(lHeap.Len(), 28);
	EXPECT_EQ(F32At(&lHeap[0]), 1.0f);
	EXPECT_EQ(MRTC_LoadLE32(&lHeap[24]), 0xff102030u);
	// Past the used part the heap holds zero bytes, never left-over memory.
	int nSet = 0;
	for (int i = Buffer().m_HeapUsed; i < lHeap.Len(); i++)
		nSet += lHeap[i] != 0;
	EXPECT_EQ(nSet, 0);
	ASSERT_TRUE(DF.GetNext("OPCODES"));
	const int nOps = Buffer().GetNumOps();
	EXPECT_EQ(DF.GetEntrySize(), 12 * nOps);
	EXPECT_EQ(DF.GetUserData(), nOps);
	TList_Vector<uint8> lOps = DF.ReadEntry();
	for (int i = 0; i < nOps; i++)
	{
		EXPECT_EQ(int32(MRTC_LoadLE32(&lOps[12 * i])), Buffer().GetOp(i).m_Opcode) << i;
		EXPECT_EQ(int32(MRTC_LoadLE32(&lOps[12 * i + 4])), Buffer().GetOp(i).m_Used) << i;
		EXPECT_EQ(int32(MRTC_LoadLE32(&lOps[12 * i + 8])), Buffer().GetOp(i).m_HeapOffset) << i;
	}
	DF.Close();

	// Read back and replayed into a second capture, the wires and batches are the same.
	TPtr<CCaptureBuffer> spRead = new CCaptureBuffer;
	spRead->Read(Path.c_str());
	EXPECT_EQ(spRead->m_lHeap.Len(), Buffer().m_lHeap.Len());
	ASSERT_EQ(spRead->GetNumOps(), nOps);
	TPtr<CRenderContextCapture> spSecond = new CRenderContextCapture;
	spSecond->Create(nullptr, nullptr);
	spSecond->BeginScene(&m_VP);
	spRead->Render(spSecond);
	CCaptureBuffer& Second = *spSecond->GetCaptureBuffer();
	ASSERT_EQ(Second.GetNumOps(), nOps);
	for (int i = 0; i < nOps; i++)
	{
		EXPECT_EQ(Second.GetOp(i).m_Opcode, Buffer().GetOp(i).m_Opcode) << i;
		if (Buffer().GetOp(i).m_Opcode != CAPTURE_OP_ATTRIB)
		{
			EXPECT_EQ(OpBytes(Second, i), OpBytes(Buffer(), i)) << i;
		}
	}
}

TEST_F(CRCCaptureTest, DamagedFilesFailCleanlyAndDamagedOperationsAreSkipped)
{
	const CRC_Light lLights[2] = {Light(0, 0xff808080, 1), Light(2, 0xff404040, 2)};
	RecordScene(lLights);
	CTempFolder Dir;
	const std::string Path = Dir / "scene.xcp";
	Buffer().Write(Path.c_str());

	// Another root entry.
	const std::string Other = Dir / "other.xcp";
	{
		CDataFile DF;
		DF.Create(CStr(Other.c_str()), 3);
		DF.BeginEntry("CAPTURE2");
		DF.EndEntry(0, 0);
		DF.Close();
	}
	TPtr<CCaptureBuffer> spRead = new CCaptureBuffer;
	EXPECT_EQ(RaisedAt([&] { spRead->Read(Other.c_str()); }),
		std::make_pair(std::string("Invalid capture-file."), std::string("Read")));
	// A heap that claims more bytes than its entry holds, and no operation list.
	for (bool bOps : {true, false})
	{
		CDataFile DF;
		DF.Create(CStr(Other.c_str()), 3);
		DF.BeginEntry("CAPTURE3");
		DF.EndEntry(0, 0);
		DF.BeginSubDir();
		DF.BeginEntry("HEAP");
		DF.GetFile()->Write("abcd", 4);
		DF.EndEntry(bOps ? 5 : 4, 0);
		if (bOps)
		{
			DF.BeginEntry("OPCODES");
			DF.EndEntry(0, 0);
		}
		DF.EndSubDir();
		DF.Close();
		EXPECT_EQ(RaisedAt([&] { spRead->Read(Other.c_str()); }),
			std::make_pair(std::string("Invalid capture-file."), std::string("Read")))
			<< bOps;
	}
	// A failed read leaves the buffer as it was.
	EXPECT_EQ(spRead->GetNumOps(), 0);
	EXPECT_EQ(spRead->m_lHeap.Len(), CAPTURE_HEAP_INITIAL);

	// Every truncation fails with an exception or reads a buffer that replays safely.
	const std::vector<uint8> lFile = ReadBytes(Path);
	const std::string Cut = Dir / "cut.xcp";
	TPtr<CRecordingRC> spTarget = new CRecordingRC;
	spTarget->Create(nullptr, nullptr);
	for (size_t n = 0; n < lFile.size(); n++)
	{
		WriteBytes(Cut, std::vector<uint8>(lFile.begin(), lFile.begin() + long(n)));
		TPtr<CCaptureBuffer> spCut = new CCaptureBuffer;
		try
		{
			spCut->Read(Cut.c_str());
			spCut->Render(spTarget);
		}
		catch (CCException&)
		{
		}
	}

	// Operations pointing outside the heap, batches whose mask disagrees with their
	// length and blocks claiming more lights than they hold are skipped with a line.
	spRead->Read(Path.c_str());
	std::vector<int> lPoly, lAttrib, lWire;
	for (int i = 0; i < spRead->GetNumOps(); i++)
		(spRead->GetOp(i).m_Opcode == CAPTURE_OP_POLYGON ? lPoly : (spRead->GetOp(i).m_Opcode == CAPTURE_OP_ATTRIB ? lAttrib : lWire)).push_back(i);
	ASSERT_EQ(lWire.size(), 1u);
	ASSERT_FALSE(lPoly.empty());
	ASSERT_FALSE(lAttrib.empty());
	spRead->m_lOps[lWire[0]].m_HeapOffset = spRead->m_lHeap.Len() - 4;
	MRTC_StoreLE32(&spRead->m_lHeap[spRead->GetOp(lPoly[0]).m_HeapOffset], CAPTURE_POLY_NORMAL);
	MRTC_StoreLE32(&spRead->m_lHeap[spRead->GetOp(lAttrib[0]).m_HeapOffset + 180], 3);
	spTarget->ClearCalls();
	CLogCapture Log;
	spRead->Render(spTarget);
	EXPECT_EQ(spTarget->Count("Render_Wire"), 0);
	EXPECT_EQ(spTarget->Count("Internal_RenderPolygon"), int(lPoly.size()) - 1);
	EXPECT_EQ(spTarget->Count("Internal_SetAttribAll"), int(lAttrib.size()) - 1);
	EXPECT_EQ(Log.Count("(CCaptureBuffer::Render) Operation "), 3);
	// The data of an operation outside the heap is not handed out.
	EXPECT_EQ(spRead->GetOpData(lWire[0]), nullptr);
	// A short wire is skipped too.
	spRead->m_lOps[lWire[0]].m_HeapOffset = 0;
	spRead->m_lOps[lWire[0]].m_Used = 27;
	spTarget->ClearCalls();
	spRead->Render(spTarget);
	EXPECT_EQ(spTarget->Count("Render_Wire"), 0);
}

TEST_F(CRCCaptureTest, OperationsSharingTheirDataAreBoundedByTheHeap)
{
	// Records that all point at one attribute block would have the replay sum their
	// lights past what the heap holds (a 124 KB file once took 309 MB): refused by the
	// replay before it allocates, and by the reader of a file holding them.
	const CRC_Light lLights[2] = {Light(0, 0xff808080, 1), Light(2, 0xff404040, 2)};
	RecordScene(lLights);
	CTempFolder Dir;
	const std::string Path = Dir / "scene.xcp";
	Buffer().Write(Path.c_str());
	TPtr<CCaptureBuffer> spRead = new CCaptureBuffer;
	spRead->Read(Path.c_str());
	int iAttrib = -1, nLights = 0;
	for (int i = 0; i < spRead->GetNumOps() && iAttrib < 0; i++)
		if (spRead->GetOp(i).m_Opcode == CAPTURE_OP_ATTRIB)
		{
			nLights = int(MRTC_LoadLE32(&spRead->m_lHeap[spRead->GetOp(i).m_HeapOffset + CAPTURE_ATTRIB_BLOCKSIZE]));
			iAttrib = nLights ? i : -1;
		}
	ASSERT_GE(iAttrib, 0);
	// At the bound (every light a heap's worth of records can hold) the replay runs.
	const int nHeapLights = spRead->m_lHeap.Len() / CRC_LIGHT_RECORDSIZE;
	TPtr<CRecordingRC> spTarget = new CRecordingRC;
	spTarget->Create(nullptr, nullptr);
	int nAll = 0;
	for (int i = 0; i < spRead->GetNumOps(); i++)
		if (spRead->GetOp(i).m_Opcode == CAPTURE_OP_ATTRIB)
			nAll += int(MRTC_LoadLE32(&spRead->m_lHeap[spRead->GetOp(i).m_HeapOffset + CAPTURE_ATTRIB_BLOCKSIZE]));
	const CCaptureOp Shared = spRead->GetOp(iAttrib);
	while (nAll + nLights <= nHeapLights)
	{
		spRead->m_lOps.Add(Shared);
		nAll += nLights;
	}
	EXPECT_EQ(RaisedAt([&] { spRead->Render(spTarget); }).first, "");
	spRead->m_lOps.Add(Shared);
	EXPECT_EQ(RaisedAt([&] { spRead->Render(spTarget); }).first.rfind("Invalid capture: its attribute blocks hold ", 0), 0u);

	const std::string SharedPath = Dir / "shared.xcp";
	spRead->Write(SharedPath.c_str());
	TPtr<CCaptureBuffer> spShared = new CCaptureBuffer;
	EXPECT_EQ(RaisedAt([&] { spShared->Read(SharedPath.c_str()); }).first.rfind("Invalid capture-file: its ", 0), 0u);
	EXPECT_EQ(spShared->GetNumOps(), 0);
	NTestSupport::KeepFuzzSeed("fuzz_Capture", "ops_sharing_one_block", NTestSupport::ReadBytes(SharedPath));
}

TEST_F(CRCCaptureTest, AFailedWriteLeavesTheEarlierFile)
{
	RC().Render_Wire(CVec3Dfp32(1, 2, 3), CVec3Dfp32(4, 5, 6), 0xff102030);
	CTempFolder Dir;
	const std::string Path = Dir / "scene.xcp";
	Buffer().Write(Path.c_str());
	const std::vector<uint8> lBefore = ReadBytes(Path);
	// The temporary file cannot be made: a folder stands in its place.
	std::filesystem::create_directory(Path + ".tmp");
	RC().Render_Wire(CVec3Dfp32(1, 2, 3), CVec3Dfp32(4, 5, 6), 0xff102030);
	EXPECT_NE(RaisedOf([&] { Buffer().Write(Path.c_str()); }).first, "");
	EXPECT_EQ(ReadBytes(Path), lBefore);
}
