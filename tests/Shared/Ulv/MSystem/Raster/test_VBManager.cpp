// The vertex-buffer record and the frame heap that sorts and draws records: clearing
// and drawing a chain, the vertex-usage list, the heap's bounds and rounding, the
// chain allocation, the sort (with its NaN rule and block sharing), the draw loop's
// state changes, callbacks and left-out records, the texts, and a frame drawn into
// the capture context.
#include "Raster/MXR_VBManager.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_Capture.h"
#include "Raster/MRC_Light.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "TestRenderContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

using namespace NTestSupport;

namespace
{
// The recording context that also counts attribute blocks set on it.
class CCountingRC : public CWireRecordingRC
{
public:
	int m_nAttribSet = 0;
	int m_nMatrixSets = 0; // SetMatrix ends each setting of the record's matrices with the palette
	// The call is counted and then passed on, so the recording of the base class stays complete.
	// Attrib_Set below works the same way.
	void Matrix_SetPalette(const CMat4Dfp32* _pMatrices, int _nMatrices) override
	{
		m_nMatrixSets++;
		CWireRecordingRC::Matrix_SetPalette(_pMatrices, _nMatrices);
	}
	void Attrib_Set(const CRC_Attributes& _Attrib) override
	{
		m_nAttribSet++;
		CWireRecordingRC::Attrib_Set(_Attrib);
	}
	// The depths of the attribute and matrix stacks.
	int AttribDepth() const { return m_iAttribStack; }
	// Both depths are protected state of the render context. Tests read them before and after a
	// draw to see that pushes and pops balance.
	int MatrixDepth() const { return m_iMatrixStack; }
};

// The trace sink is a plain function pointer without a context argument, so its lines have to go
// to a global. A test clears it before use.
std::vector<std::string> g_lTrace;
void TraceSink(const char* _pText)
{
	g_lTrace.push_back(_pText);
}

// Records built here point into m_lV and m_lTri and do not copy them, so both arrays must outlive
// the draw. The manager is declared after the render context and is therefore released before it.
class CVBManagerTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	CCountingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CVec3Dfp32 m_lV[16];
	uint16 m_lTri[3] = {0, 1, 2};

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_RC.BeginScene(&m_VP);
		// The manager is made by class name through the object manager, so the tests also depend
		// on the class being registered. If the cast fails, the assertion ends SetUp and the test
		// body is not run.
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_VBManager");
		m_spVBM = dynamic_cast<CXR_VBManager*>(spObj.Get());
		ASSERT_TRUE(m_spVBM);
		Manager(1 << 16);
		// A triangle in view, then points along a line.
		m_lV[0] = CVec3Dfp32(0, 0, 5);
		m_lV[1] = CVec3Dfp32(1, 0, 5);
		m_lV[2] = CVec3Dfp32(0, 1, 5);
		for (int i = 3; i < 16; i++)
			m_lV[i] = CVec3Dfp32(fp32(i), 0, 5);
	}
	// Starts over with an empty heap of exactly the given size. Tests use it both to hit size
	// limits to the byte and to make GetAllocPos count from 0.
	void Manager(int _HeapBytes)
	{
		m_spVBM->Create(_HeapBytes, 1024);
		m_spVBM->Begin(&m_RC);
	}
	CXR_VBManager& VBM() { return *m_spVBM; }

	// A listed one-triangle record of the given priority and colour, with a fresh
	// default block.
	CXR_VertexBuffer* AddTriangle(fp32 _Priority, uint32 _Color)
	{
		// Zero vertices are asked for, so the heap supplies just the record and its attribute
		// block. The positions come from the fixture's array.
		CXR_VertexBuffer* pVB = VBM().Alloc_VB_2(CXR_VB_ATTRIB, 0);
		pVB->m_pV = m_lV;
		pVB->m_nV = 3;
		pVB->m_Color = _Color;
		pVB->m_Priority = _Priority;
		// This stores the index list in the record. Drawing happens later, when the manager
		// renders its list.
		pVB->Render_IndexedTriangles(m_lTri, 1);
		VBM().AddVB(pVB);
		// AddVB lists the record itself, not a copy, so a test can still change the record through
		// this pointer before sorting or rendering.
		return pVB;
	}
	// The colours of the triangles drawn, in order.
	std::vector<uint32> DrawnColors() const
	{
		// Tests give records distinct colours, which makes the colour recorded with a draw call
		// the identity of the record behind it.
		std::vector<uint32> l;
		for (const CRCCall& c : m_RC.Calls("Render_IndexedTriangles"))
			l.push_back(c.m_Color);
		return l;
	}
};

// ---------------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------------
TEST_F(CVBManagerTest, ClearedRecordIsWhiteTriangleListWithoutArrays)
{
	CXR_VertexBuffer VB;
	VB.m_pV = m_lV;
	VB.m_Priority = 3;
	// The record is linked to itself on purpose. If Clear left the link in place, the chain count
	// at the end would not come to 1.
	VB.m_pNextVB = &VB;
	VB.Clear();
	EXPECT_EQ(uint32(VB.m_Color), 0xFFFFFFFFu);
	EXPECT_EQ(VB.m_PrimType, 1);
	EXPECT_EQ(VB.m_pV, nullptr);
	EXPECT_EQ(VB.m_pCol, nullptr);
	EXPECT_EQ(VB.m_pTV[0], nullptr);
	EXPECT_EQ(VB.m_pAttrib, nullptr);
	EXPECT_EQ(VB.m_pNextVB, nullptr);
	EXPECT_EQ(VB.m_Priority, 0.0f);
	EXPECT_EQ(VB.m_nV, 0);
	EXPECT_EQ(VB.GetChainLen(), 1);
}

TEST_F(CVBManagerTest, ChainCountsRecordsThatDrawNothingAndGoesOnAfterBadType)
{
	CXR_VertexBuffer lVB[3];
	lVB[0].m_PrimType = CRC_PRIMTYPE_VERTEXBUFFER; // no VB ID: nothing drawn
	lVB[1].m_PrimType = 5;                         // not a primitive type
	// The index list and its count are valid, so the type alone is the reason for the refusal.
	lVB[1].m_piPrim = m_lTri;
	lVB[1].m_nPrim = 1;
	lVB[2].m_pV = m_lV;
	lVB[2].m_nV = 3;
	lVB[2].Render_IndexedTriangles(m_lTri, 1);
	lVB[0].m_pNextVB = &lVB[1];
	lVB[1].m_pNextVB = &lVB[2];
	EXPECT_EQ(lVB[0].GetChainLen(), 3);
	// The return value counts the records walked, not those drawn: three here, with a single draw
	// call. The bad type is reported once and the walk goes on to the last record.
	EXPECT_EQ(lVB[0].RenderGeometry(&m_RC), 3);
	EXPECT_EQ(m_RC.Count("Render_IndexedTriangles"), 1);
	EXPECT_EQ(m_Env.Written("CXR_VertexBuffer::Render) Invalid primitive type: 5"), 1);
}

TEST_F(CVBManagerTest, ValidityNeedsAttributesAndPrimitivesOrStoredBuffer)
{
	CRC_Attributes Attrib;
	CXR_VertexBuffer VB;
	VB.m_pV = m_lV;
	VB.Render_IndexedTriangles(m_lTri, 1);
	EXPECT_FALSE(VB.IsValid()); // no attributes
	VB.m_pAttrib = &Attrib;
	EXPECT_TRUE(VB.IsValid());
	// The record has attributes and positions, but a count of zero primitives makes it invalid
	// again.
	VB.Render_IndexedTriangles(m_lTri, 0);
	EXPECT_FALSE(VB.IsValid());
	VB.m_pV = nullptr;
	VB.m_VBID = 3;
	VB.m_PrimType = CRC_PRIMTYPE_VERTEXBUFFER;
	// A stored buffer is named by its ID, so it is valid without positions and with the primitive
	// count still at zero. The attributes set earlier are still there.
	EXPECT_TRUE(VB.IsValid());
}

struct CUsageCase
{
	const char* m_pName;
	int m_PrimType;
	std::vector<uint16> m_lPrim;
	int m_nPrim;
	int m_nV;
	std::vector<uint16> m_lExpected;
};

TEST_F(CVBManagerTest, VertexUsageListsDistinctIndicesInOrderOfFirstUse)
{
	// The count means triangles for type 1, but 16-bit words for wires and streams. In a stream
	// the high byte of an entry's first word is its length in words and the low byte its type:
	// 0x0501 is 5 words of type 1, namely itself, a count of 1 and the indices 5, 2, 7. The three
	// entries take 5 + 5 + 6 = 16 words. In the last case 9 and 4 are not below the count of 4 and
	// are dropped.
	const CUsageCase lCases[] = {
		{"triangles", 1, {5, 2, 5, 7, 5, 2}, 2, 8, {5, 2, 7}},
		{"wires", -2, {0, 1, 1, 2, 3, 0}, 6, 4, {0, 1, 2, 3}},
		// A triangle entry (3 indices), a strip (3) and a quad entry (4).
		{"stream", -1, {0x0501, 1, 5, 2, 7, 0x0503, 3, 7, 8, 9, 0x0602, 1, 9, 1, 0, 2}, 16, 10, {5, 2, 7, 8, 9, 1, 0}},
		{"indices beyond the vertex count", 1, {1, 9, 1, 3, 4, 0}, 2, 4, {1, 3, 0}},
	};
	for (const CUsageCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		Manager(4096);
		// The record takes a pointer to non-const words, so the constant case is copied first. The
		// copy has to live as long as the record uses it.
		std::vector<uint16> lPrim = Case.m_lPrim;
		CXR_VertexBuffer VB;
		VB.m_nV = uint16(Case.m_nV);
		VB.m_Flags = CXR_VBFLAGS_PARTIALVERTEXUSE;
		VB.m_piPrim = lPrim.data();
		VB.m_nPrim = uint16(Case.m_nPrim);
		VB.m_PrimType = int16(Case.m_PrimType);
		ASSERT_TRUE(VB.BuildVertexUsage(&VBM()));
		ASSERT_EQ(VB.m_nVertexUsage, Case.m_lExpected.size());
		EXPECT_EQ(std::vector<uint16>(VB.m_piVertexUsage, VB.m_piVertexUsage + VB.m_nVertexUsage), Case.m_lExpected);
		// Only the list itself stays allocated, two bytes an index rounded up to 8: three indices
		// take 8 bytes, seven take 16.
		EXPECT_EQ(VBM().GetAllocPos(), int((2 * Case.m_lExpected.size() + 7) / 8 * 8));
		// The mark bits belong to the manager and are shared by successive builds. A bit left set
		// would make the next build take that vertex as already listed and leave it out.
		const uint8* pBits = VBM().GetVertexUsageBits(16);
		for (int i = 0; i < 2048; i++)
			ASSERT_EQ(pBits[i], 0) << "byte " << i;
	}
}

TEST_F(CVBManagerTest, VertexUsageBuildsOnlyWhenAskedAndWhenThereIsRoom)
{
	CXR_VertexBuffer VB;
	VB.m_nV = 40;
	VB.Render_IndexedTriangles(m_lTri, 1);
	// Not being asked for a list counts as success, so false is left to mean that the heap had no
	// room.
	EXPECT_TRUE(VB.BuildVertexUsage(&VBM())); // flag bit 0 clear
	EXPECT_EQ(VB.m_piVertexUsage, nullptr);
	EXPECT_EQ(VBM().GetAllocPos(), 0);

	VB.m_Flags = CXR_VBFLAGS_PARTIALVERTEXUSE;
	// Room is needed for the worst case, every vertex used once: 40 x 2 = 80 bytes, even though
	// the triangle ends up listing three. 72 bytes are refused and 80 are enough.
	Manager(72); // 80 bytes are needed for 40 vertices
	EXPECT_FALSE(VB.BuildVertexUsage(&VBM()));
	EXPECT_EQ(VB.m_piVertexUsage, nullptr);
	Manager(80);
	ASSERT_TRUE(VB.BuildVertexUsage(&VBM()));
	EXPECT_EQ(VB.m_nVertexUsage, 3);

	// A new primitive list drops the list built for the old one.
	VB.Render_IndexedWires(m_lTri, 2);
	EXPECT_EQ(VB.m_piVertexUsage, nullptr);
	EXPECT_EQ(VB.m_nVertexUsage, 0);
	VB.BuildVertexUsage(&VBM());
	VB.Render_IndexedPrimitives(m_lTri, 2);
	EXPECT_EQ(VB.m_piVertexUsage, nullptr);
	EXPECT_EQ(VB.m_nVertexUsage, 0);
	// The stream form stores type -1 and takes the count as words of the stream.
	EXPECT_EQ(VB.m_PrimType, -1);
	EXPECT_EQ(VB.m_nPrim, 2);
}

TEST_F(CVBManagerTest, VertexUsageRefusesUnsupportedAndDamagedStreams)
{
	struct CStreamCase
	{
		std::vector<uint16> m_lPrim;
		const char* m_pMessage;
	};
	// The first stream begins with a good triangle entry, so vertices 0, 1 and 2 are marked before
	// type 9 is met. In the third, one triangle needs three indices, but a length of 3 words
	// leaves room for one after the head and the count.
	const CStreamCase lCases[] = {
		{{0x0501, 1, 0, 1, 2, 0x0309, 0, 0}, "Unsupported primitive: 9"},
		{{0x0601, 2, 0, 1, 2}, "Invalid primitive stream."}, // entry longer than the stream
		{{0x0301, 1, 0}, "Invalid primitive stream."},       // two triangles' indices missing
		{{0x0407, 0, 0, 1}, "Invalid primitive stream."},    // nesting without sub-streams
	};
	for (const CStreamCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pMessage);
		std::vector<uint16> lPrim = Case.m_lPrim;
		CXR_VertexBuffer VB;
		VB.m_nV = 8;
		VB.m_Flags = CXR_VBFLAGS_PARTIALVERTEXUSE;
		VB.Render_IndexedPrimitives(lPrim.data(), int(lPrim.size()));
		std::pair<std::string, std::string> r = RaisedAt([&]() { VB.BuildVertexUsage(&VBM()); });
		EXPECT_EQ(r.first, Case.m_pMessage);
		EXPECT_EQ(r.second, "CXR_VertexBuffer::BuildVertexUsage");
		// A build that throws leaves the record without a list, not with a half-filled one.
		EXPECT_EQ(VB.m_piVertexUsage, nullptr);
		const uint8* pBits = VBM().GetVertexUsageBits(16);
		EXPECT_EQ(pBits[0], 0); // what was marked before the fault is cleared again
	}
}

// ---------------------------------------------------------------------------------
// The heap
// ---------------------------------------------------------------------------------
TEST_F(CVBManagerTest, AllocRoundsToEightAndFailsOnlyPastTheEnd)
{
	// A request for zero bytes gives null without counting as a shortage, so null alone does not
	// tell a caller that the heap ran out.
	EXPECT_EQ(VBM().Alloc(0), nullptr);
	EXPECT_FALSE(VBM().OutOfMemory());
	uint8* p5 = static_cast<uint8*>(VBM().Alloc(5));
	ASSERT_NE(p5, nullptr);
	EXPECT_EQ(umint(p5) % 16, 0u); // the heap starts 16-aligned
	EXPECT_EQ(VBM().GetAllocPos(), 8);
	// Five bytes were rounded up to eight, so the next block starts 8 bytes on.
	EXPECT_EQ(static_cast<uint8*>(VBM().Alloc(1)), p5 + 8);

	Manager(256);
	// A request for exactly what is left succeeds. Opening an allocation on the full heap then
	// gives null but does not set the out-of-memory flag.
	EXPECT_NE(VBM().Alloc(256), nullptr);
	EXPECT_EQ(VBM().GetAvail(), 0);
	EXPECT_EQ(VBM().Alloc_Open(), nullptr);
	EXPECT_FALSE(VBM().OutOfMemory());
	VBM().Begin(&m_RC);
	EXPECT_EQ(VBM().Alloc(257), nullptr);
	EXPECT_TRUE(VBM().OutOfMemory());
	// The refused request took nothing, so a smaller one still fits.
	EXPECT_NE(VBM().Alloc(8), nullptr);
	EXPECT_TRUE(VBM().OutOfMemory()); // until the next Begin
	EXPECT_EQ(VBM().Alloc(-4), nullptr);
	VBM().Begin(&m_RC);
	EXPECT_FALSE(VBM().OutOfMemory());
	EXPECT_EQ(VBM().Alloc_Reserved(16), nullptr);
	EXPECT_EQ(VBM().Alloc_V3(0x7FFFFFFF), nullptr); // the byte count would overflow
	EXPECT_TRUE(VBM().OutOfMemory());
}

TEST_F(CVBManagerTest, CountedAllocationsAndTheRecordArrays)
{
	EXPECT_NE(VBM().Alloc_Lights(3), nullptr);
	EXPECT_EQ(VBM().GetCount(CXR_VBManager::COUNT_LIGHT), 3);
	// Three lights are a multiple of 8 bytes, so the position shows no padding.
	EXPECT_EQ(VBM().GetAllocPos(), 3 * CRC_LIGHT_RECORDSIZE);

	CMat4Dfp32 M;
	M.Unit();
	M.k[3][0] = 5;
	// The matrix is copied into the heap, so the caller's local one need not live until the draw.
	CMat4Dfp32* pM = VBM().Alloc_M4(M);
	ASSERT_NE(pM, nullptr);
	EXPECT_EQ(pM->k[3][0], 5.0f);
	EXPECT_EQ(VBM().GetCount(CXR_VBManager::COUNT_M4), 1);

	CXR_VertexBuffer* pVB = VBM().Alloc_VB_2(0x1 | 0x2 | 0x4 | 0x20 | 0x40 | 0x100 | 0x200, 10);
	ASSERT_NE(pVB, nullptr);
	ASSERT_NE(pVB->m_pAttrib, nullptr);
	EXPECT_EQ(pVB->m_pAttrib->m_Flags, uint32(CRC_FLAGS_DEFAULT));
	EXPECT_EQ(pVB->m_nV, 10);
	EXPECT_NE(pVB->m_pV, nullptr);
	EXPECT_NE(pVB->m_pCol, nullptr);
	EXPECT_NE(pVB->m_pSpec, nullptr);
	EXPECT_NE(pVB->m_pFog, nullptr);
	EXPECT_NE(pVB->m_pTV[0], nullptr);
	// Coordinate sets are chosen one by one. Sets 0 and 3 were asked for, and the ones between
	// stay null and do not move up.
	EXPECT_EQ(pVB->m_pTV[1], nullptr);
	EXPECT_NE(pVB->m_pTV[3], nullptr);
	EXPECT_EQ(pVB->m_nTVComp[0], 2);
	EXPECT_EQ(pVB->m_nTVComp[3], 2);
	EXPECT_EQ(VBM().GetCount(CXR_VBManager::COUNT_VB), 1);
	EXPECT_EQ(VBM().GetCount(CXR_VBManager::COUNT_V3), 10);
	// Two coordinate sets of ten vertices each make 20 vectors.
	EXPECT_EQ(VBM().GetCount(CXR_VBManager::COUNT_V2), 20);
	EXPECT_EQ(VBM().GetCount(CXR_VBManager::COUNT_PIXEL32), 20);

	// A record that does not fit in full is refused; what it took stays taken.
	Manager(int(sizeof(CXR_VertexBuffer)) + 64);
	// Ten positions of 12 bytes need 120 bytes, and 64 are left after the record.
	EXPECT_EQ(VBM().Alloc_VB_2(0x2, 10), nullptr);
	EXPECT_TRUE(VBM().OutOfMemory());
}

TEST_F(CVBManagerTest, ChainOfThreeTakesOneBlockWithOneAttributeBlock)
{
	// The expected size is three records and one attribute block, each rounded up to 8 by itself.
	// The heap is made exactly that large, so a single byte more would make the allocation fail.
	const int Block = 3 * int((sizeof(CXR_VertexBuffer) + 7) / 8 * 8) + int((sizeof(CRC_Attributes) + 7) / 8 * 8);
	Manager(Block);
	CXR_VertexBuffer* pFirst = VBM().Alloc_VBChain(1, 3);
	ASSERT_NE(pFirst, nullptr);
	EXPECT_EQ(VBM().GetAllocPos(), Block);
	EXPECT_EQ(pFirst->GetChainLen(), 3);
	ASSERT_NE(pFirst->m_pAttrib, nullptr);
	EXPECT_EQ(pFirst->m_pAttrib->m_Flags, uint32(CRC_FLAGS_DEFAULT));
	EXPECT_EQ(pFirst->m_pNextVB->m_pAttrib, nullptr);
	EXPECT_EQ(pFirst->m_pNextVB->m_pNextVB->m_pAttrib, nullptr);
	EXPECT_EQ(uint32(pFirst->m_pNextVB->m_Color), 0xFFFFFFFFu);
	// The single-block path does not add to the record counter, unlike the record-by-record path
	// further down, which counts 2.
	EXPECT_EQ(VBM().GetCount(CXR_VBManager::COUNT_VB), 0);
	EXPECT_FALSE(VBM().OutOfMemory());

	Manager(Block - 1);
	EXPECT_EQ(VBM().Alloc_VBChain(1, 3), nullptr);
	EXPECT_TRUE(VBM().OutOfMemory());
	// One byte short refuses the whole chain and takes nothing, whereas a single record that fails
	// part of the way keeps what it took.
	EXPECT_EQ(VBM().GetAllocPos(), 0);

	// Other flags: one record each, the block on the first only.
	Manager(4096);
	CXR_VertexBuffer* pChain = VBM().Alloc_VBChain(0x101, 2);
	ASSERT_NE(pChain, nullptr);
	EXPECT_NE(pChain->m_pAttrib, nullptr);
	EXPECT_EQ(pChain->m_pNextVB->m_pAttrib, nullptr);
	EXPECT_EQ(pChain->m_pSpec, nullptr); // no vertices, no arrays
	EXPECT_EQ(VBM().GetCount(CXR_VBManager::COUNT_VB), 2);

	// A chain has no vertex count to size arrays with, so asking it for positions is a caller's
	// error and throws instead of returning null.
	std::pair<std::string, std::string> r = RaisedAt([&]() { VBM().Alloc_VBChain(0x2, 2); });
	EXPECT_EQ(r.first, "Cannot allocate geometry.");
	EXPECT_EQ(r.second, "Alloc_VBChain");
}

TEST_F(CVBManagerTest, OpenAllocationReservesWhatWasWritten)
{
	Manager(64);
	uint8* p = static_cast<uint8*>(VBM().Alloc_Open());
	ASSERT_NE(p, nullptr);
	// The close takes the number of bytes really written, 10, and moves the position by the
	// rounded 16.
	EXPECT_EQ(VBM().Alloc_Close(10), 16);
	EXPECT_EQ(VBM().GetAllocPos(), 16);
	EXPECT_EQ(VBM().Alloc_Open(), p + 16);
	// After the first 16 bytes 48 of the 64 remain, so 49 is one too many. The throw leaves the
	// position where it was.
	std::pair<std::string, std::string> r = RaisedAt([&]() { VBM().Alloc_Close(49); });
	EXPECT_EQ(r.first, "Illegal open allocation. (Size: 49, Avail 48)");
	EXPECT_EQ(r.second, "Alloc_Close");
	EXPECT_EQ(VBM().GetAllocPos(), 16);
}

TEST_F(CVBManagerTest, UsageBitsGrowToTwiceTheRequestAndStayClear)
{
	EXPECT_NE(VBM().GetVertexUsageBits(2048 * 8), nullptr);
	// One bit more than 16384 is asked for. Twice that is 32770 bits, or 4097 bytes, and the whole
	// enlarged buffer has to be zero, since builds take a set bit as a vertex already seen.
	uint8* pBits = VBM().GetVertexUsageBits(2048 * 8 + 1);
	// 2 x (16385) bits, rounded up to whole bytes.
	for (int i = 0; i < (2 * (2048 * 8 + 1) + 7) / 8; i++)
		ASSERT_EQ(pBits[i], 0);
	// A smaller request gives the same buffer back: it does not shrink or move.
	EXPECT_EQ(VBM().GetVertexUsageBits(100), pBits);
}

// ---------------------------------------------------------------------------------
// The list, the sort and the draw
// ---------------------------------------------------------------------------------
TEST_F(CVBManagerTest, RefusedRecordsAreReportedAndNotListed)
{
	PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink(TraceSink);
	g_lTrace.clear();
	VBM().AddVB(nullptr);
	// The old sink is put back before the first assertion, because a failing ASSERT leaves the
	// test at once and would keep the test's sink installed.
	MRTC_SetTraceSink(pfnOld);
	ASSERT_EQ(g_lTrace.size(), 1u);
	EXPECT_EQ(g_lTrace[0], "MRTC Assert: CXR_VBManager::AddVB, argument '_pVB' is NULL!\n");

	CXR_VertexBuffer* pVB = VBM().Alloc_VB(); // no attributes
	pVB->m_pV = m_lV;
	pVB->Render_IndexedTriangles(m_lTri, 1);
	VBM().AddVB(pVB);
	EXPECT_EQ(m_Env.Written("Invalid vertex-buffer."), 1);
	EXPECT_EQ(VBM().GetVBCount(), 0);

	// A copy is listed, not the record given.
	CRC_Attributes Attrib;
	pVB->m_pAttrib = &Attrib;
	VBM().AddVB_2(*pVB);
	ASSERT_EQ(VBM().GetVBCount(), 1);
	// The copy is a new record, but it is shallow: it points to the same attribute block as the
	// original, so that block must outlive the frame.
	EXPECT_NE(VBM().GetVB(0), pVB);
	EXPECT_EQ(VBM().GetVB(0)->m_pAttrib, &Attrib);
}

TEST_F(CVBManagerTest, EqualPrioritiesShareOneBlockAndOneStateChange)
{
	// The records are listed with priority 2 first, so the order seen after Sort cannot come from
	// the order of listing.
	AddTriangle(2, 0xFF000002);
	CXR_VertexBuffer* pA = AddTriangle(1, 0xFF000001);
	CXR_VertexBuffer* pB = AddTriangle(1, 0xFF000011);
	ASSERT_NE(pA->m_pAttrib, pB->m_pAttrib);
	VBM().Sort();
	EXPECT_EQ(VBM().GetVB(0)->m_Priority, 1.0f);
	EXPECT_EQ(VBM().GetVB(1)->m_Priority, 1.0f);
	EXPECT_EQ(VBM().GetVB(2)->m_Priority, 2.0f);
	// The blocks started as two with equal contents. Sort points both records at one of them, so
	// the draw can tell by the pointer that nothing changes.
	EXPECT_EQ(pA->m_pAttrib, pB->m_pAttrib);
	VBM().Render(&m_RC, 0, 0);
	// The sort gives no promise about the order of two equal records, so the expected colours of
	// the first two are read from the sorted list.
	EXPECT_EQ(DrawnColors(), (std::vector<uint32>{uint32(VBM().GetVB(0)->m_Color), uint32(VBM().GetVB(1)->m_Color), 0xFF000002}));
	// The block of priority 2 also holds the default values, so one setting serves the three
	// draws.
	EXPECT_EQ(m_RC.m_nAttribSet, 1);
	EXPECT_EQ(VBM().GetBuffersRendered(), 3);
}

TEST_F(CVBManagerTest, SortOrdersNaNAfterEveryNumberAndByBlock)
{
	const fp32 NaN = std::numeric_limits<fp32>::quiet_NaN();
	const fp32 Inf = std::numeric_limits<fp32>::infinity();
	// The list has two NaNs, both infinities and both zeros. -0.0 and 0.0 compare equal, so the
	// two middle places may hold them in either order.
	const fp32 lPriorities[] = {NaN, 1.0f, -0.0f, Inf, -1.0f, NaN, -Inf, 0.0f, 0.5f};
	for (fp32 Priority : lPriorities)
		AddTriangle(Priority, 0xFF000000);
	VBM().Sort();
	const fp32 lExpected[] = {-Inf, -1.0f, 0.0f, 0.0f, 0.5f, 1.0f, Inf};
	for (int i = 0; i < 7; i++)
		EXPECT_EQ(VBM().GetVB(i)->m_Priority, lExpected[i]) << i;
	EXPECT_TRUE(std::isnan(VBM().GetVB(7)->m_Priority));
	EXPECT_TRUE(std::isnan(VBM().GetVB(8)->m_Priority));

	// Within one priority, blocks in Compare's order, equal ones made one.
	Manager(1 << 16);
	// (i * 7) % 5 runs through 0, 2, 4, 1, 3 and repeats, so 40 records spread over five textures,
	// eight to each, and equal blocks are not neighbours before the sort.
	for (int i = 0; i < 40; i++)
		AddTriangle(3, 0xFF000000 + uint32(i))->m_pAttrib->Attrib_TextureID(0, (i * 7) % 5);
	VBM().Sort();
	for (int i = 1; i < 40; i++)
	{
		const CRC_Attributes* pPrev = VBM().GetVB(i - 1)->m_pAttrib;
		const CRC_Attributes* pCur = VBM().GetVB(i)->m_pAttrib;
		ASSERT_LE(pPrev->Compare(*pCur), 0) << i;
		// Neighbours that compare equal must share one block, not just have equal contents.
		if (pPrev->Compare(*pCur) == 0)
		{
			EXPECT_EQ(pPrev, pCur) << i;
		}
	}
	VBM().Render(&m_RC, 0, 0);
	// Five distinct blocks mean five settings for 40 draws. The first half of the test draws
	// nothing, so the counter starts from zero here.
	EXPECT_EQ(m_RC.m_nAttribSet, 5);
}

TEST_F(CVBManagerTest, LargeListsSortLikeTheOrderAndSurviveInconsistentBlocks)
{
	Manager(8 << 20);
	uint32 s = 777;
	// A generator with a fixed start value makes a failure repeatable. The low 8 bits are shifted
	// out because they repeat after short periods in this kind of generator.
	auto Rand = [&s](uint32 _n) {
		s = s * 1664525u + 1013904223u;
		return (s >> 8) % _n;
	};
	std::vector<CXR_VertexBuffer*> lpVB;
	for (int i = 0; i < 3000; i++)
	{
		// Seven priorities from 0 to 3 in steps of 0.5 and 40 textures give at most 280 groups for
		// 3000 records, so many records tie on both keys.
		CXR_VertexBuffer* pVB = AddTriangle(fp32(Rand(7)) * 0.5f, 0xFF000000);
		pVB->m_pAttrib->Attrib_TextureID(0, int(Rand(40)));
		lpVB.push_back(pVB);
	}
	VBM().Sort();
	ASSERT_EQ(VBM().GetVBCount(), 3000);
	std::vector<CXR_VertexBuffer*> lpSorted(VBM().GetVBList(), VBM().GetVBList() + 3000);
	for (int i = 1; i < 3000; i++)
	{
		const CXR_VertexBuffer* pA = lpSorted[i - 1];
		const CXR_VertexBuffer* pB = lpSorted[i];
		ASSERT_LE(pA->m_Priority, pB->m_Priority) << i;
		if (pA->m_Priority == pB->m_Priority)
		{
			ASSERT_LE(pA->m_pAttrib->m_TextureID[0], pB->m_pAttrib->m_TextureID[0]) << i;
			if (pA->m_pAttrib->m_TextureID[0] == pB->m_pAttrib->m_TextureID[0])
			{
				ASSERT_EQ(pA->m_pAttrib, pB->m_pAttrib) << i;
			}
		}
	}
	// Sorting both lists by address turns the comparison into a check for a permutation: a record
	// lost or listed twice would show up as a difference.
	std::sort(lpSorted.begin(), lpSorted.end());
	std::sort(lpVB.begin(), lpVB.end());
	EXPECT_EQ(lpSorted, lpVB); // every record once

	// Blocks with NaN fog values compare equal to everything: the order is not
	// consistent, and the sort must still keep to its list.
	Manager(8 << 20);
	lpVB.clear();
	for (int i = 0; i < 3000; i++)
	{
		CXR_VertexBuffer* pVB = AddTriangle(fp32(Rand(3)), 0xFF000000);
		pVB->m_pAttrib->Attrib_TextureID(0, int(Rand(40)));
		// About half of the blocks get a NaN. Such a block can equal two blocks that differ from
		// each other, which breaks the rule that a sort's comparison normally relies on.
		pVB->m_pAttrib->Attrib_FogStart(Rand(2) ? std::numeric_limits<fp32>::quiet_NaN() : fp32(Rand(50)));
		lpVB.push_back(pVB);
	}
	VBM().Sort();
	lpSorted.assign(VBM().GetVBList(), VBM().GetVBList() + 3000);
	// The order by priority must still hold, as the NaNs are in the blocks and not in the
	// priorities. The order of the blocks within a priority is not checked here.
	for (int i = 1; i < 3000; i++)
		ASSERT_LE(lpSorted[i - 1]->m_Priority, lpSorted[i]->m_Priority) << i;
	std::sort(lpSorted.begin(), lpSorted.end());
	std::sort(lpVB.begin(), lpVB.end());
	EXPECT_EQ(lpSorted, lpVB);
}

TEST_F(CVBManagerTest, LeftOutRecordsAreTheLastOfTheSortedList)
{
	for (int i = 5; i >= 1; i--)
		AddTriangle(fp32(i), 0xFF000000 + uint32(i));
	VBM().Sort();
	// The last argument is the number of records to leave out. They are counted from the end of
	// the sorted list, so priorities 4 and 5 go although they were listed first.
	VBM().Render(&m_RC, 0, 2);
	EXPECT_EQ(DrawnColors(), (std::vector<uint32>{0xFF000001, 0xFF000002, 0xFF000003}));
	EXPECT_EQ(VBM().GetBuffersRendered(), 3);
}

struct CCallbackLog
{
	CCountingRC* m_pRC;
	std::vector<std::string> m_lEvents;
};

// The context pointer stored in the record comes back as the last argument. The number of draws
// made so far is noted with the event, which shows when the callback ran.
void LogPreRender(CRenderContext*, CXR_VBManager*, CXR_VertexBuffer* _pVB, void* _pContext)
{
	CCallbackLog* pLog = static_cast<CCallbackLog*>(_pContext);
	pLog->m_lEvents.push_back("callback " + std::to_string(int(_pVB->m_Priority)) + " after " +
		std::to_string(pLog->m_pRC->Count("Render_IndexedTriangles")) + " draws");
}

TEST_F(CVBManagerTest, PreRenderCallbackRunsBeforeTheFirstRecordOfItsPriority)
{
	CCallbackLog Log{&m_RC, {}};
	AddTriangle(1, 0xFF000001);
	AddTriangle(2, 0xFF000002);
	CXR_VertexBuffer* pVB = AddTriangle(2, 0xFF000003);
	// The callback hangs on one of two records with equal priority. It must run before the whole
	// group, whichever of the two the sort puts first.
	pVB->m_pfnPreRender = LogPreRender;
	pVB->m_pPreRenderContext = &Log;
	VBM().Sort();
	VBM().Render(&m_RC, 0, 0);
	// One draw, that of priority 1, has been made when the callback runs, and the single event
	// shows that it runs once for the group.
	EXPECT_EQ(Log.m_lEvents, (std::vector<std::string>{"callback 2 after 1 draws"}));
}

// A callback that lists 3000 more records, which moves the list.
void ListMore(CRenderContext*, CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, void*)
{
	// Each copy also carries this same callback, so drawing the new records in the same pass would
	// list still more.
	for (int i = 0; i < 3000; i++)
		_pVBM->AddVB_2(*_pVB);
}

TEST_F(CVBManagerTest, RecordsListedByACallbackDoNotDisturbTheDraw)
{
	Manager(8 << 20);
	AddTriangle(1, 0xFF000001)->m_pfnPreRender = ListMore;
	AddTriangle(2, 0xFF000002);
	VBM().Render(&m_RC, 0, 0);
	EXPECT_EQ(DrawnColors(), (std::vector<uint32>{0xFF000001, 0xFF000002}));
	// Two records and 3000 copies: the callback ran once, and the copies are listed but not drawn
	// in this pass.
	EXPECT_EQ(VBM().GetVBCount(), 3002);
}

TEST_F(CVBManagerTest, RecordsChangeMatricesOnlyWhereTheyDiffer)
{
	CMat4Dfp32* pM = VBM().Alloc_M4();
	pM->Unit();
	pM->k[3][0] = 4;
	CXR_VertexBuffer* pA = AddTriangle(1, 0xFF000001);
	CXR_VertexBuffer* pB = AddTriangle(2, 0xFF000002);
	CXR_VertexBuffer* pC = AddTriangle(3, 0xFF000003);
	// The first two records use the same matrix and the third has none. The attribute blocks are
	// made common as well, so that only the matrices differ between draws.
	pA->m_pTransform[0] = pM;
	pB->m_pTransform[0] = pM;
	pB->m_pAttrib = pA->m_pAttrib;
	pC->m_pAttrib = pA->m_pAttrib;
	VBM().Sort();
	m_RC.ClearCalls();
	VBM().Render(&m_RC, 0, 0);
	// The first record's matrices, none for the second, identity again for the third.
	EXPECT_EQ(m_RC.m_nMatrixSets, 2);
	EXPECT_EQ(m_RC.m_nAttribSet, 1);
}

TEST_F(CVBManagerTest, NoAttributeFlagDrawsWithoutAnyAttributeChange)
{
	// The two textures differ and would normally need two settings, so a count of zero is due to
	// the flag and not to equal blocks.
	AddTriangle(1, 0xFF000001)->m_pAttrib->Attrib_TextureID(0, 1);
	AddTriangle(2, 0xFF000002)->m_pAttrib->Attrib_TextureID(0, 2);
	VBM().Flush(&m_RC, CXR_VBMRENDER_NOATTRIB, 0);
	EXPECT_EQ(m_RC.m_nAttribSet, 0);
	EXPECT_EQ(m_RC.Count("Render_IndexedTriangles"), 2);
	EXPECT_EQ(VBM().GetVBCount(), 0); // Flush begins the next frame
}

// ---------------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------------
TEST_F(CVBManagerTest, StatisticsLinesOfAKnownFrame)
{
	Manager(4096);
	VBM().Alloc_M4();
	VBM().Alloc_V4(1);
	VBM().Alloc_V3(10);
	VBM().Alloc_V2(4);
	VBM().Alloc_Int16(6);
	VBM().Alloc_Int32(2);
	VBM().Alloc_fp4(3);
	VBM().Alloc_CPixel32(5);
	VBM().Alloc_Lights(1);
	VBM().Alloc_Open();
	// Ten bytes are closed and counted as 16, since an open allocation is counted at its rounded
	// size, unlike the six 16-bit integers above, which count as 12.
	VBM().Alloc_Close(10);
	// The number of surface renders is set from outside the manager and appears in the line as RS.
	VBM().m_nSurfaceRenders = 2;
	// 64 + 16 + 120 + 32 + 12 + 8 + 12 + 20 + 48 + 16 bytes counted; the heap holds
	// 64 + 16 + 120 + 32 + 16 + 8 + 16 + 24 + 48 + 16 after rounding to 8.
	const std::string Stats = "Acc 348,VB 0(0),Attr 0(0),Light 1(48),M4 1(64),V4 1(16),V3 10(120),V2 4(32),"
							  "int16 6(12),int32 2(8),fp4 3(12),P32 5(20),Open 16";
	CStr Str;
	EXPECT_EQ(std::string(VBM().GetAllocStats(Str).Str()), Stats);
	// The text is both returned and written to the caller's string, and the two must agree.
	EXPECT_EQ(std::string(Str.Str()), Stats);
	VBM().Render(&m_RC, CXR_VBMRENDER_HEAPSTATS, 0);
	EXPECT_EQ(m_Env.Written("VBs 0,Bufs 0,RS 2,Heap 360/4096,Mem:" + Stats + "\n"), 1);

	VBM().Render(&m_RC, CXR_VBMRENDER_STATS, 0);
	EXPECT_EQ(m_Env.m_lConsole.back().compare(0, 4, "VBM:"), 0);

	// A request larger than the heap sets the out-of-memory flag, and the next Render reports it.
	// The later calls add no second report.
	VBM().Alloc(5000);
	VBM().Render(&m_RC, 0, 0);
	EXPECT_EQ(m_Env.Written("Vertex buffer out of memory. (Heap 4096, VBs 0)"), 1);

	VBM().IncBufferSkip(1);
	VBM().DecBufferSkip(1);
	EXPECT_EQ(m_Env.Written("(CXR_VBManager::IncBufferSkip) Obsolete function."), 1);
	EXPECT_EQ(m_Env.Written("(CXR_VBManager::DecBufferSkip) Obsolete function."), 1);
}

// ---------------------------------------------------------------------------------
// A frame drawn into the capture context
// ---------------------------------------------------------------------------------
TEST_F(CVBManagerTest, CaptureRecordsBlocksAndBatchesInSortedOrder)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CRenderContextCapture");
	TPtr<CRenderContextCapture> spCapture = dynamic_cast<CRenderContextCapture*>(spObj.Get());
	ASSERT_TRUE(spCapture);
	spCapture->Create(nullptr, nullptr);
	spCapture->BeginScene(&m_VP);
	// The frame is begun for the capture context and rendered into it, in place of the context
	// that the fixture set up.
	VBM().Begin(spCapture);

	// Priority 2 with two lights is listed first, priority 1 with one light second.
	CRC_Light* pLights = VBM().Alloc_Lights(3);
	// The heap hands out raw memory, so the lights are constructed in place before a block refers
	// to them.
	for (int i = 0; i < 3; i++)
		new (&pLights[i]) CRC_Light;
	CXR_VertexBuffer* pLate = AddTriangle(2, 0xFF00FF00);
	pLate->m_pAttrib->Attrib_Lights(pLights, 2);
	CXR_VertexBuffer* pEarly = AddTriangle(1, 0xFFFF0000);
	pEarly->m_pAttrib->Attrib_Lights(pLights + 2, 1);
	VBM().Sort();
	VBM().Render(spCapture, 0, 0);

	CCaptureBuffer& Buffer = *spCapture->GetCaptureBuffer();
	std::vector<int> lOpcodes;
	std::vector<int> lAttribSizes;
	for (int i = 0; i < Buffer.GetNumOps(); i++)
	{
		lOpcodes.push_back(Buffer.GetOp(i).m_Opcode);
		// The used size of an attribute operation is collected because it depends on the number of
		// lights stored with the block.
		if (Buffer.GetOp(i).m_Opcode == CAPTURE_OP_ATTRIB)
			lAttribSizes.push_back(Buffer.GetOp(i).m_Used);
	}
	EXPECT_EQ(lOpcodes, (std::vector<int>{CAPTURE_OP_ATTRIB, CAPTURE_OP_POLYGON, CAPTURE_OP_ATTRIB, CAPTURE_OP_POLYGON}));
	// The record with one light has the lower priority and comes first, although it was listed
	// second. Each light adds one light record to the size of its operation.
	EXPECT_EQ(lAttribSizes, (std::vector<int>{int(CAPTURE_ATTRIB_SIZE) + int(CRC_LIGHT_RECORDSIZE), int(CAPTURE_ATTRIB_SIZE) + 2 * int(CRC_LIGHT_RECORDSIZE)}));
}
} // namespace

// ---------------------------------------------------------------------------------
// Limits and short heaps
// ---------------------------------------------------------------------------------
TEST_F(CVBManagerTest, VertexAndPrimitiveCountsStopAtSixteenBits)
{
	// 65535 positions of 12 bytes take 786420 bytes, and this heap holds 2097152. The refusal of
	// 65536 therefore comes from the 16-bit count and not from lack of room.
	Manager(1 << 21);
	CXR_VertexBuffer* pVB = VBM().Alloc_VB_2(CXR_VB_VERTICES, 65535);
	ASSERT_NE(pVB, nullptr);
	EXPECT_EQ(pVB->m_nV, 65535);
	EXPECT_EQ(MessageOf([&] { VBM().Alloc_VB_2(CXR_VB_VERTICES, 65536); }),
		"65536 vertices do not fit a vertex-buffer record (at most 65535).");
	std::vector<uint16> lPrim(3 * 65535);
	pVB->Render_IndexedTriangles(lPrim.data(), 65535);
	EXPECT_EQ(pVB->m_nPrim, 65535);
	EXPECT_EQ(MessageOf([&] { pVB->Render_IndexedTriangles(lPrim.data(), 65536); }),
		"65536 primitives do not fit a vertex-buffer record (at most 65535).");
	// A negative count is refused with the same message and is not cut down to 16 bits, where -1
	// would become 65535.
	EXPECT_EQ(MessageOf([&] { pVB->Render_IndexedWires(lPrim.data(), -1); }),
		"-1 primitives do not fit a vertex-buffer record (at most 65535).");
	EXPECT_EQ(pVB->m_nPrim, 65535) << "a refused count leaves the record as it was";
}

TEST_F(CVBManagerTest, EachArrayOfARecordNeedsItsRoom)
{
	// Room for the record and its 10 positions only: every further array is refused,
	// the record with it, and the manager says it ran out.
	const int Room = int((sizeof(CXR_VertexBuffer) + 7) / 8 * 8) + 120 + 8;
	const std::pair<int, const char*> lArrays[] = {
		{CXR_VB_COLORS, "colours"},
		{CXR_VB_SPECULAR, "specular"},
		{CXR_VB_FOG, "fog"},
		{CXR_VB_TVERTICES0, "coordinates"},
	};
	for (const auto& A : lArrays)
	{
		Manager(Room);
		EXPECT_EQ(VBM().Alloc_VB_2(CXR_VB_VERTICES | A.first, 10), nullptr) << A.second;
		EXPECT_TRUE(VBM().OutOfMemory()) << A.second;
	}
	Manager(Room);
	// The same heap does take the record with positions alone, which shows that the refusals above
	// come from the extra arrays.
	EXPECT_NE(VBM().Alloc_VB_2(CXR_VB_VERTICES, 10), nullptr);
	EXPECT_FALSE(VBM().OutOfMemory());

	// No records in a chain of none; a negative heap size is an empty heap.
	EXPECT_EQ(VBM().Alloc_VBChain(CXR_VB_ATTRIB, 0), nullptr);
	m_spVBM->Create(-16, 1024);
	m_spVBM->Begin(&m_RC);
	EXPECT_EQ(VBM().GetAvail(), 0);
	EXPECT_EQ(VBM().Alloc(8), nullptr);

	// An open allocation closed up to an end that is not a multiple of 8 stops there.
	Manager(100);
	ASSERT_NE(VBM().Alloc_Open(), nullptr);
	// Rounding 100 up to 8 would give 104, past the end, so the position is held at 100 and
	// nothing is left over.
	EXPECT_EQ(VBM().Alloc_Close(100), 100);
	EXPECT_EQ(VBM().GetAvail(), 0);

	// The second matrix forms allocate as the first.
	Manager(1 << 12);
	CMat4Dfp32 M;
	M.Unit();
	M.k[3][1] = 7;
	CMat4Dfp32* pCopy = VBM().Alloc_M4_2(M);
	ASSERT_NE(pCopy, nullptr);
	EXPECT_EQ(pCopy->k[3][1], 7.0f);
	EXPECT_NE(VBM().Alloc_M4_2(), nullptr);
	EXPECT_EQ(VBM().GetCount(CXR_VBManager::COUNT_M4), 2);
}

// A callback that leaves its record nothing to draw.
void EmptyTheRecord(CRenderContext*, CXR_VBManager*, CXR_VertexBuffer* _pVB, void*)
{
	// The record was valid when it was listed, so Render has to look at it again after the
	// callback and cannot rely on the check in AddVB.
	_pVB->m_nPrim = 0;
}

TEST_F(CVBManagerTest, ARecordWithNothingToDrawIsSkipped)
{
	AddTriangle(1, 0xFF000001)->m_pfnPreRender = EmptyTheRecord;
	AddTriangle(2, 0xFF000002);
	VBM().Sort();
	VBM().Render(&m_RC, 0, 0);
	EXPECT_EQ(DrawnColors(), (std::vector<uint32>{0xFF000002}));
	// A skipped record does not count as rendered.
	EXPECT_EQ(VBM().GetBuffersRendered(), 1);
}

// A callback that fails.
void FailingPreRender(CRenderContext*, CXR_VBManager*, CXR_VertexBuffer*, void*)
{
	ThrowError_static("PreRender", "Callback failed.");
}

TEST_F(CVBManagerTest, AFailingCallbackLeavesTheContextAsItWasFound)
{
	// The first record is drawn (its geometry set, its block applied), then the second
	// group's callback throws: stacks and geometry are given back all the same.
	const int nAttrib = m_RC.AttribDepth(), nMatrix = m_RC.MatrixDepth();
	AddTriangle(1, 0xFF000001);
	AddTriangle(2, 0xFF000002)->m_pfnPreRender = FailingPreRender;
	VBM().Sort();
	EXPECT_EQ(MessageOf([&] { VBM().Render(&m_RC, 0, 0); }), "Callback failed.");
	// The record of priority 1 is complete before the callback of priority 2 runs, and the record
	// whose callback throws is not drawn.
	EXPECT_EQ(DrawnColors(), (std::vector<uint32>{0xFF000001}));
	EXPECT_EQ(m_RC.AttribDepth(), nAttrib);
	EXPECT_EQ(m_RC.MatrixDepth(), nMatrix);
	// The context must not keep a pointer to the record's positions, because the draw that lent
	// them is over.
	EXPECT_EQ(m_RC.GetGeometry().m_pV, nullptr);
	// Frame after frame: no stack fills up.
	for (int i = 0; i < 64; i++)
		EXPECT_EQ(MessageOf([&] { VBM().Render(&m_RC, 0, 0); }), "Callback failed.");
	EXPECT_EQ(m_RC.AttribDepth(), nAttrib);
}
