// The render-context core driven through the recording back end: what a bare core
// answers, its stacks and their limits, locks and dirty masks, matrices, clip planes,
// the global state behind the "r_" commands, the per-ID tables and the two drawings
// the core makes itself (gamma pattern, occlusion rectangle).
#include "Raster/MRC_Core.h"
#include "Raster/MRC_ClipVolume.h"
#include "Raster/MTexture.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MImage.h"
#include "MRTC_Exception.h"
#include "TestRenderContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using namespace NTestSupport;

namespace
{
// A created recording context in a render environment, in a frame.
class CRCCoreTest : public ::testing::Test
{
protected:
	// Declared before the context and therefore destroyed after it. The context leaves the console
	// and the texture context when it is destroyed, so both have to exist until then.
	CRenderEnv m_Env;
	TPtr<CRecordingRC> m_spRC;
	CRC_Viewport m_VP;

	void SetUp() override
	{
		m_spRC = new CRecordingRC;
		m_spRC->Create(nullptr, nullptr);
		m_spRC->BeginScene(&m_VP);
		// BeginScene itself sends matrices to the back end. They are dropped here so that a test
		// counts the calls it caused and no others.
		m_spRC->ClearCalls();
	}
	void TearDown() override { m_spRC = nullptr; }
	CRecordingRC& RC() { return *m_spRC; }
};

// Points are multiplied as row vectors, so the translation sits in row 3: Translation(10, 0, 0)
// has k[3][0] = 10 and leaves the upper 3x3 part at the identity.
CMat4Dfp32 Translation(fp32 _x, fp32 _y, fp32 _z)
{
	CMat4Dfp32 M;
	M.Unit();
	M.SetRow(3, CVec3Dfp32(_x, _y, _z));
	return M;
}

// Compares all sixteen elements exactly, without a tolerance. That suits matrices which the core
// hands on unchanged; the result of a calculation could differ in its last bit and fail here.
bool SameMatrix(const CMat4Dfp32& _a, const CMat4Dfp32& _b)
{
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			if (_a.k[r][c] != _b.k[r][c])
				return false;
	return true;
}
} // namespace

// ---------------------------------------------------------------------------------
// A core that no back end extended
// ---------------------------------------------------------------------------------
TEST(RCCoreBare, AnswersZeroAndLeavesTheDeviceOperationsAlone)
{
	CRenderEnv Env(256, 0); // a VB context without IDs
	TPtr<CRecordingRC> spRC = new CRecordingRC;
	spRC->Create(nullptr, nullptr);
	// No SetCaps call has been made, so the capability queries answer zero. Tests that depend on a
	// capability, such as the occlusion rectangle, have to set it first.
	EXPECT_EQ(spRC->Caps_Flags(), 0);
	EXPECT_EQ(spRC->Caps_TextureFormats(), 0);
	EXPECT_EQ(spRC->Caps_DisplayFormats(), 0);
	EXPECT_EQ(spRC->Caps_StencilDepth(), 0);
	EXPECT_EQ(spRC->Caps_TextOffset(), 0.0f);
	// A VB context that offers no IDs gives the render context no per-ID table, so callers have to
	// be ready for null here. The fixture's environment does have IDs, and there the table exists.
	EXPECT_EQ(spRC->VB_GetVBIDInfo(), nullptr);
	EXPECT_EQ(spRC->Texture_GetTC(), Env.m_spTC.Get());
	EXPECT_EQ(spRC->VB_GetVBContext(), Env.m_spVBC.Get());
	EXPECT_EQ(spRC->Texture_GetMem(1), 0);
	EXPECT_EQ(spRC->OcclusionQuery_GetVisiblePixelCount(0), 0);
	EXPECT_FALSE(spRC->ReadDepthPixels(0, 0, 1, 1, nullptr));

	// The three draws the core does not make write their notice every time.
	uint16 lIndices[4] = {0, 1, 2, 3};
	// Creation may have recorded calls. With the list emptied here, the check for an empty list
	// below proves that the three draws reached no recorded operation.
	spRC->ClearCalls();
	for (int i = 0; i < 2; i++)
	{
		// Called in two rounds because the notice has to appear for each call: a notice written
		// just the first time would give a count of 1 instead of 2.
		spRC->Render_IndexedWires(lIndices, 4);
		spRC->Render_IndexedTriangleStrip(lIndices, 4);
		spRC->Render_IndexedPolygon(lIndices, 4);
	}
	EXPECT_EQ(Env.Written("(CRC_Core::Render_IndexedWires) This function is currently a no-op."), 2);
	EXPECT_EQ(Env.Written("(CRC_Core::Render_IndexedTriangleStrip) This function is currently a no-op."), 2);
	EXPECT_EQ(Env.Written("(CRC_Core::Render_IndexedPolygon) This function is currently a no-op."), 2);
	EXPECT_TRUE(spRC->m_lCalls.empty());

	// The device operations a back end supplies do nothing in the core.
	spRC->Texture_Precache(1);
	spRC->Texture_Copy(1, 2, CRct(0, 0, 4, 4), CPnt(0, 0));
	spRC->VB_Precache(1);
	spRC->Render_VertexBuffer(1, 1);
	// The qualified name bypasses virtual dispatch. An unqualified call would run an override of
	// the recording context where it has one, and the body of the core would stay untested.
	spRC->CRC_Core::Render_Wire(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), CPixel32(0xFFFFFFFFu));
	spRC->CRC_Core::OcclusionQuery_Begin(1);
	spRC->CRC_Core::OcclusionQuery_End();
	EXPECT_EQ(spRC->CRC_Core::OcclusionQuery_GetVisiblePixelCount(1), 0);
	EXPECT_TRUE(spRC->m_lCalls.empty());

	fp32 lValues[4];
	// RaisedAt returns the message together with the function name given to the throw. Both are
	// compared as whole strings, so changing either text in the core breaks this test.
	EXPECT_EQ(RaisedAt([&] { spRC->Attrib_GlobalGetVarfv(1, lValues); }),
		std::make_pair(std::string("Not implemented."), std::string("Attrib_GlobalGetVarf")));
	CRC_ClipVolume Volume;
	EXPECT_EQ(RaisedAt([&] { spRC->Clip_AddVolume(Volume, nullptr); }),
		std::make_pair(std::string("Not implemented."), std::string("Clip_AddVolume")));
	EXPECT_EQ(RaisedAt([&] { spRC->Geometry_GetCollectFunction(0); }),
		std::make_pair(std::string("Not implemented."), std::string("Geometry_GetCollectFunction")));
}

// Each block has its own environment and declares it before the context, so the context is
// destroyed first and nothing of one block is left for the next.
TEST(RCCoreBare, CreateNeedsBothContextsAndEveryPushFailsBeforeIt)
{
	{
		// Before Create there is no per-ID table to give or to mark.
		CRenderEnv Env;
		TPtr<CRecordingRC> spRC = new CRecordingRC;
		// Starts at -1, so the 0 expected below shows that the call writes the count even when it
		// has no table to return.
		int nEntries = -1;
		EXPECT_EQ(spRC->TC_GetTCIDInfo(nEntries), nullptr);
		EXPECT_EQ(nEntries, 0);
		spRC->Texture_MakeAllDirty(0);
		EXPECT_EQ(spRC->Texture_GetTCIDInfo(), nullptr);
	}
	{
		// Before Create every stack is at its bottom: each pop underflows and clipping
		// is off.
		CRenderEnv Env;
		TPtr<CRecordingRC> spRC = new CRecordingRC;
		EXPECT_FALSE(spRC->Clip_IsEnabled());
		EXPECT_EQ(MessageOf([&] { spRC->Attrib_Pop(); }), "Attribute stack underflow.");
		EXPECT_EQ(MessageOf([&] { spRC->Matrix_Pop(); }), "Matrix stack underflow.");
		EXPECT_EQ(MessageOf([&] { spRC->Clip_Pop(); }), "Clip stack underflow.");
		EXPECT_EQ(MessageOf([&] { spRC->Viewport_Pop(); }), "Viewport stack underflow.");
		EXPECT_EQ(spRC->GetGeometryVBID(), 0);
		// The matrix operations act on the model transform (mode 0) from the start.
		spRC->Create(nullptr, nullptr);
		spRC->Matrix_Set(Translation(1, 2, 3));
		spRC->Matrix_Update();
		const std::vector<CRCCall> lSet = spRC->Calls("Internal_SetMatrix");
		ASSERT_FALSE(lSet.empty());
		// The texture matrices go out before the model transform, so the last recorded call is the
		// one for mode 0. Its matrix is the one set without any Matrix_SetMode before it.
		EXPECT_EQ(lSet.back().m_Int0, 0);
		EXPECT_TRUE(SameMatrix(lSet.back().m_Matrix, Translation(1, 2, 3)));
	}
	{
		// A first argument of 0 leaves the environment without a texture context, while the VB
		// context is there. Create therefore fails at the first of its two requirements.
		CRenderEnv Env(0, 256);
		TPtr<CRecordingRC> spRC = new CRecordingRC;
		EXPECT_EQ(RaisedAt([&] { spRC->Create(nullptr, nullptr); }),
			std::make_pair(std::string("No texture-context found."), std::string("CRC_Core")));
		// The stacks have no room until a Create succeeds. After the failed one a push therefore
		// reports overflow at once, just as a pop reports underflow.
		EXPECT_EQ(MessageOf([&] { spRC->Attrib_Push(); }), "Attribute stack overflow.");
		EXPECT_EQ(MessageOf([&] { spRC->Viewport_Push(); }), "Viewport stack overflow.");
	}
	{
		// -1 leaves the VB context out altogether, whereas 0 makes one without IDs, with which
		// Create succeeds.
		CRenderEnv Env(256, -1);
		TPtr<CRecordingRC> spRC = new CRecordingRC;
		EXPECT_EQ(RaisedAt([&] { spRC->Create(nullptr, nullptr); }),
			std::make_pair(std::string("No VB-context found."), std::string("CRC_Core")));
	}
}

TEST(RCCoreBare, CreateJoinsTheConsoleAndTheTextureContextAndTheDestructorLeavesBoth)
{
	CRenderEnv Env;
	TPtr<CRecordingRC> spRC = new CRecordingRC;
	spRC->Create(nullptr, nullptr);
	ASSERT_EQ(Env.m_spTC->GetNumRC(), 1);
	EXPECT_EQ(Env.m_spTC->GetRC(0), static_cast<ITC_RenderContext*>(spRC.Get()));
	ASSERT_TRUE(spRC->Texture_GetTCIDInfo());
	EXPECT_EQ(spRC->Texture_GetTCIDInfo()->Len(), 256);
	// A new entry has all its bits set, the held bit among them. Making a texture dirty later
	// clears that single bit and leaves the rest of the word as it was.
	EXPECT_EQ(spRC->Texture_GetTCIDInfo()->m_lEntries[5], 0xffffffffu);

	// A texture that changes is no longer held by the device.
	Env.m_spTC->MakeDirty(5);
	// The change was reported to the texture context, which passes it on to the render context
	// registered with it. Entry 6 is checked as well to show that the neighbour of the changed ID
	// is left alone.
	EXPECT_EQ(spRC->Texture_GetTCIDInfo()->m_lEntries[5], 0xffffffffu & ~uint32(CRC_TCIDINFO_HELD));
	EXPECT_EQ(spRC->Texture_GetTCIDInfo()->m_lEntries[6], 0xffffffffu);

	// Its commands are offered while it lives and leave with it.
	auto HasShowGamma = [&] {
		// Find gives the position of the match, so 0 accepts an entry that begins with the command
		// name, whatever text follows it in the list.
		const TList_Vector<CStr>& lCommands = Env.m_spCon->GetCommandList();
		for (int i = 0; i < lCommands.Len(); i++)
			if (lCommands[i].Find("r_showgamma") == 0)
				return true;
		return false;
	};
	EXPECT_TRUE(HasShowGamma());
	// Created again, it leaves its first registration for one new one.
	spRC->Create(nullptr, nullptr);
	// A count of 1 after the second Create shows that the context did not register twice. A second
	// entry would have it told about each dirty texture twice.
	ASSERT_EQ(Env.m_spTC->GetNumRC(), 1);
	EXPECT_EQ(Env.m_spTC->GetRC(0), static_cast<ITC_RenderContext*>(spRC.Get()));
	EXPECT_TRUE(HasShowGamma());
	// Dropping the last reference runs the destructor. Slot 0 must answer null afterwards, since a
	// pointer left there would lead the texture context into a dead object.
	spRC = nullptr;
	EXPECT_EQ(Env.m_spTC->GetRC(0), nullptr);
	EXPECT_FALSE(HasShowGamma());
}

// ---------------------------------------------------------------------------------
// Stacks
// ---------------------------------------------------------------------------------
TEST_F(CRCCoreTest, EachStackTakesItsDepthAfterBeginSceneAndNoMore)
{
	// One row per stack. m_nPushes counts the pushes that fit above the bottom level, which is in
	// use after BeginScene: 47 attribute pushes make 48 levels in all.
	struct CCase
	{
		// Also the start of the expected function name: "Attrib" gives "Attrib_Push" and
		// "Attrib_Pop", so it has to match the prefix of the methods.
		const char* m_pName;
		std::function<void(CRC_Core&)> m_Push;
		std::function<void(CRC_Core&)> m_Pop;
		int m_nPushes;
		const char* m_pOverflow;
		const char* m_pUnderflow;
	};
	const CCase lCases[] = {
		{"Attrib", [](CRC_Core& _RC) { _RC.Attrib_Push(); }, [](CRC_Core& _RC) { _RC.Attrib_Pop(); }, 47,
			"Attribute stack overflow.", "Attribute stack underflow."},
		{"Matrix", [](CRC_Core& _RC) { _RC.Matrix_Push(); }, [](CRC_Core& _RC) { _RC.Matrix_Pop(); }, 11,
			"Matrix stack overflow.", "Matrix stack underflow."},
		{"Viewport", [](CRC_Core& _RC) { _RC.Viewport_Push(); }, [](CRC_Core& _RC) { _RC.Viewport_Pop(); }, 15,
			"Viewport stack overflow.", "Viewport stack underflow."},
		{"Clip", [](CRC_Core& _RC) { _RC.Clip_Push(); }, [](CRC_Core& _RC) { _RC.Clip_Pop(); }, 7,
			"Clip stack overflow.", "Clip stack underflow."},
	};
	for (const CCase& Case : lCases)
	{
		// BeginScene takes the stacks back to their bottoms, so a row does not depend on how the
		// one before it ended.
		RC().BeginScene(&m_VP);
		// This pop fails and must leave the stack at its bottom. Had it moved the level all the
		// same, the number of pushes that fit below would be off by one.
		EXPECT_EQ(MessageOf([&] { Case.m_Pop(RC()); }), Case.m_pUnderflow) << Case.m_pName;
		for (int i = 0; i < Case.m_nPushes; i++)
			ASSERT_EQ(MessageOf([&] { Case.m_Push(RC()); }), "") << Case.m_pName << " push " << i + 1;
		// One push more than fits. It has to be refused before anything is written, because the
		// next level would lie past the end of the stack.
		EXPECT_EQ(RaisedAt([&] { Case.m_Push(RC()); }),
			std::make_pair(std::string(Case.m_pOverflow), std::string(Case.m_pName) + "_Push"));
		// The failed push changed nothing: as many pops succeed as pushes did.
		for (int i = 0; i < Case.m_nPushes; i++)
			ASSERT_EQ(MessageOf([&] { Case.m_Pop(RC()); }), "") << Case.m_pName << " pop " << i + 1;
		EXPECT_EQ(RaisedAt([&] { Case.m_Pop(RC()); }),
			std::make_pair(std::string(Case.m_pUnderflow), std::string(Case.m_pName) + "_Pop"));
	}
}

TEST_F(CRCCoreTest, PushesCopyTheTopAndPopsReturnToIt)
{
	RC().Attrib_ZCompare(CRC_COMPARE_GREATER);
	RC().Attrib_Push();
	EXPECT_EQ(RC().GetAttrib().m_ZCompare, CRC_COMPARE_GREATER);
	RC().Attrib_ZCompare(CRC_COMPARE_LESS);
	// Clears the marks left by the setter, so that the mask read after the pop is the work of the
	// pop alone.
	RC().ClearAttribChanged();
	RC().Attrib_Pop();
	EXPECT_EQ(RC().GetAttrib().m_ZCompare, CRC_COMPARE_GREATER);
	// A pop marks all categories and not just the depth compare that differed. The back end may
	// last have been sent the upper block, so the next Attrib_Update has to send the restored one.
	EXPECT_EQ(RC().GetAttribChanged(), 0xffffffffu);

	CRC_Viewport Near;
	Near.SetFrontPlane(8.0f);
	RC().Viewport_Push();
	RC().Viewport_Set(&Near);
	// Element 0 of the depth range is the back plane, element 1 the front plane and element 3 the
	// reciprocal of the front plane: a front plane of 8 gives 0.125.
	EXPECT_EQ(RC().GetDepthRange()[1], 8.0f);
	EXPECT_EQ(RC().GetDepthRange()[3], 1.0f / 8.0f);
	RC().Viewport_Pop();
	// The range is derived from the viewport, so the pop has to bring it back too. The values are
	// 2048 and 4 again, those of the viewport given to BeginScene.
	EXPECT_EQ(RC().GetDepthRange()[0], 2048.0f);
	EXPECT_EQ(RC().GetDepthRange()[1], 4.0f);
	EXPECT_EQ(RC().Viewport_Get()->GetFrontPlane(), 4.0f);
}

// ---------------------------------------------------------------------------------
// Locks and dirty masks
// ---------------------------------------------------------------------------------
TEST_F(CRCCoreTest, LockedCategoriesAndFlagBitsKeepTheirValues)
{
	// Drops the marks that BeginScene left, so the 0 expected after the refused setter means that
	// a locked category is not marked either.
	RC().ClearAttribChanged();
	RC().Attrib_Lock(CRC_ATTRCHG_ZCOMPARE);
	RC().Attrib_ZCompare(CRC_COMPARE_GREATER);
	EXPECT_EQ(RC().GetAttrib().m_ZCompare, CRC_COMPARE_LESSEQUAL);
	EXPECT_EQ(RC().GetAttribChanged(), 0u);
	// Attrib_Set goes through the setters while a category is locked.
	CRC_Attributes Other;
	// Starting from the defaults, the block differs in one locked value (the depth compare) and in
	// unlocked ones (fog colour and lights). One Attrib_Set thus shows both outcomes.
	Other.SetDefault();
	Other.m_ZCompare = CRC_COMPARE_NEVER;
	Other.m_FogColor = 0xff112233;
	// The variable's own address serves as a distinct pointer that is not null. The test compares
	// it and never reads a light through it.
	static const CRC_Light* const s_pLights = reinterpret_cast<const CRC_Light*>(&s_pLights);
	Other.m_pLights = s_pLights;
	Other.m_nLights = 2;
	RC().Attrib_Set(Other);
	EXPECT_EQ(RC().GetAttrib().m_ZCompare, CRC_COMPARE_LESSEQUAL);
	EXPECT_EQ(uint32(RC().GetAttrib().m_FogColor), 0xff112233u);
	EXPECT_EQ(RC().GetAttrib().m_pLights, s_pLights);
	EXPECT_EQ(RC().GetAttrib().m_nLights, 2);
	// The lock in force survives the call: the lock word of the block passed in does not replace
	// it.
	EXPECT_EQ(RC().GetAttrib().m_AttribLock, uint32(CRC_ATTRCHG_ZCOMPARE));
	// Every other value of the block goes through its setter and is taken.
	{
		// Works on a pushed level, so the pop at the end of this block returns to the fog colour,
		// lights and lock that the parts below build on.
		RC().Attrib_Push();
		// Locks the category on the new level itself, so that Attrib_Set takes the route through
		// the setters here as well.
		RC().Attrib_Lock(CRC_ATTRCHG_ZCOMPARE);
		static fp32 s_lTexGen[4];
		CRC_Attributes All;
		All.SetDefault();
		All.m_SourceBlend = 7;
		All.m_DestBlend = 8;
		All.m_AlphaCompare = 5;
		All.m_AlphaRef = 99;
		All.m_StencilFunction = 4;
		All.m_StencilRef = 3;
		All.m_StencilFuncMask = 0x0f;
		All.m_StencilWriteMask = 0xf0;
		All.m_lStencilOp[0] = 1;
		All.m_lStencilOp[1] = 2;
		All.m_lStencilOp[2] = 3;
		All.m_FogStart = 10.0f;
		All.m_FogEnd = 20.0f;
		All.m_FogDensity = 0.5f;
		All.m_PolygonOffsetScale = 1.5f;
		All.m_PolygonOffsetUnits = 2.5f;
		All.m_TextureID[3] = 17;
		All.m_TexEnvMode[3] = 2;
		All.m_TexEnvColor[3] = 0x11223344;
		All.m_TexGenMode[3] = 0x1234;
		All.m_pTexGenParams[3][2] = s_lTexGen;
		All.m_iTexCoordSet[3] = 1;
		RC().Attrib_Set(All);
		const CRC_Attributes& A = RC().GetAttrib();
		EXPECT_EQ(A.m_SourceBlend, 7);
		EXPECT_EQ(A.m_DestBlend, 8);
		EXPECT_EQ(A.m_AlphaCompare, 5);
		EXPECT_EQ(A.m_AlphaRef, 99);
		EXPECT_EQ(A.m_StencilFunction, 4);
		EXPECT_EQ(A.m_StencilRef, 3);
		EXPECT_EQ(A.m_StencilFuncMask, 0x0f);
		EXPECT_EQ(A.m_StencilWriteMask, 0xf0);
		EXPECT_EQ(A.m_lStencilOp[0], 1);
		EXPECT_EQ(A.m_lStencilOp[1], 2);
		EXPECT_EQ(A.m_lStencilOp[2], 3);
		EXPECT_EQ(A.m_FogStart, 10.0f);
		EXPECT_EQ(A.m_FogEnd, 20.0f);
		EXPECT_EQ(A.m_FogDensity, 0.5f);
		EXPECT_EQ(A.m_PolygonOffsetScale, 1.5f);
		EXPECT_EQ(A.m_PolygonOffsetUnits, 2.5f);
		// The block carries the default flags, in which this bit is off. It comes on through the
		// offset setter, which changes the flags together with the offset when the offset is not
		// zero.
		EXPECT_TRUE(A.m_Flags & CRC_FLAGS_POLYGONOFFSET);
		EXPECT_EQ(A.m_TextureID[3], 17);
		EXPECT_EQ(A.m_TexEnvMode[3], 2);
		EXPECT_EQ(uint32(A.m_TexEnvColor[3]), 0x11223344u);
		EXPECT_EQ(A.m_TexGenMode[3], 0x1234);
		EXPECT_EQ(A.m_pTexGenParams[3][2], s_lTexGen);
		EXPECT_EQ(A.m_iTexCoordSet[3], 1);
		EXPECT_EQ(A.m_ZCompare, CRC_COMPARE_LESSEQUAL);
		RC().Attrib_Pop();
	}
	// No lock covers the vertex-program fields: a block's program and constants are
	// taken under any lock, and everything is marked changed.
	static const CVec4Dfp32 s_lConst[2] = {};
	// Copied from the block set before, so what is new in it is the vertex program with its
	// constants. The depth-compare lock is still in force.
	CRC_Attributes Program = Other;
	Program.m_VPMode = 3;
	Program.m_nVPConst = 2;
	Program.m_pVPConst = s_lConst;
	RC().ClearAttribChanged();
	RC().Attrib_Set(Program);
	EXPECT_EQ(RC().GetAttrib().m_VPMode, 3);
	EXPECT_EQ(RC().GetAttrib().m_nVPConst, 2);
	EXPECT_EQ(RC().GetAttrib().m_pVPConst, s_lConst);
	EXPECT_EQ(RC().GetAttribChanged(), 0xffffffffu);
	// Each of the three alone is a change.
	for (int Field = 0; Field < 3; Field++)
	{
		// Taken from the current top, so a single field differs in each round. The changes add up:
		// the mode goes from 3 to 4, then the count from 2 to 1, then the pointer moves on by one.
		CRC_Attributes Changed;
		RC().Attrib_Get(Changed);
		if (Field == 0)
			Changed.m_VPMode++;
		else if (Field == 1)
			Changed.m_nVPConst--;
		else
			Changed.m_pVPConst = s_lConst + 1;
		RC().ClearAttribChanged();
		RC().Attrib_Set(Changed);
		EXPECT_EQ(RC().GetAttribChanged(), 0xffffffffu) << Field;
		EXPECT_EQ(RC().GetAttrib().m_VPMode, Changed.m_VPMode) << Field;
		EXPECT_EQ(RC().GetAttrib().m_nVPConst, Changed.m_nVPConst) << Field;
		EXPECT_EQ(RC().GetAttrib().m_pVPConst, Changed.m_pVPConst) << Field;
	}

	// Lock-flags protect single bits from Enable, Disable and Switch.
	RC().BeginScene(&m_VP);
	RC().Attrib_LockFlags(CRC_FLAGS_ZWRITE);
	// Asks for all 32 bits to go off. The depth-write bit was on when it was locked and is the
	// only one left.
	RC().Attrib_Disable(int(0xffffffff));
	EXPECT_EQ(RC().GetAttrib().m_Flags, uint32(CRC_FLAGS_ZWRITE));
	// Switch inverts the bits it is given: blending goes from off to on, while the locked
	// depth-write bit keeps its 1.
	RC().Attrib_Switch(CRC_FLAGS_ZWRITE | CRC_FLAGS_BLEND);
	EXPECT_EQ(RC().GetAttrib().m_Flags, uint32(CRC_FLAGS_ZWRITE | CRC_FLAGS_BLEND));
	// A locked flags category leaves Switch, like Enable and Disable, without effect.
	RC().Attrib_Push();
	RC().Attrib_Lock(CRC_ATTRCHG_FLAGS);
	// Without the lock this would turn blending off and culling on. The category lock stops the
	// whole call, where lock-flags stop single bits.
	RC().Attrib_Switch(CRC_FLAGS_BLEND | CRC_FLAGS_CULL);
	EXPECT_EQ(RC().GetAttrib().m_Flags, uint32(CRC_FLAGS_ZWRITE | CRC_FLAGS_BLEND));
	// Leaves the level with the category lock. The Attrib_Set below needs a top without category
	// locks, otherwise it would go through the setters.
	RC().Attrib_Pop();
	// A whole block set without category locks brings its own lock-flags, under which
	// its flags are applied.
	CRC_Attributes NoZWrite;
	NoZWrite.SetDefault();
	NoZWrite.m_Flags = CRC_FLAGS_CULL;
	NoZWrite.m_AttribLockFlags = CRC_FLAGS_ZWRITE;
	// The block asks for culling alone. Culling comes on and blending goes off, but the
	// depth-write bit, locked by the block itself, keeps the value it had on the old top.
	RC().Attrib_Set(NoZWrite);
	EXPECT_EQ(RC().GetAttrib().m_Flags, uint32(CRC_FLAGS_CULL | CRC_FLAGS_ZWRITE));

	// Blend factors count only under raster mode 0.
	RC().BeginScene(&m_VP);
	RC().Attrib_RasterMode(CRC_RASTERMODE_ALPHABLEND);
	RC().ClearAttribChanged();
	RC().Attrib_SourceBlend(7);
	RC().Attrib_DestBlend(7);
	// The values 2 and 1 are the factors that the alpha-blend raster mode put there itself. The
	// two refused setters neither replace them with 7 nor mark the blend category.
	EXPECT_EQ(RC().GetAttrib().m_SourceBlend, 2);
	EXPECT_EQ(RC().GetAttrib().m_DestBlend, 1);
	EXPECT_EQ(RC().GetAttribChanged(), 0u);

	// Without any lock a block replaces the top whole.
	RC().BeginScene(&m_VP);
	RC().ClearAttribChanged();
	// BeginScene has dropped the locks, so the depth compare that was refused at the start of this
	// test is now taken from the same block.
	RC().Attrib_Set(Other);
	EXPECT_EQ(RC().GetAttrib().m_ZCompare, CRC_COMPARE_NEVER);
	EXPECT_EQ(RC().GetAttribChanged(), 0xffffffffu);
}

TEST_F(CRCCoreTest, EachSetterMarksItsCategoryOnceAndSkipsEqualValues)
{
	// Static, so that the lambdas in the table can name the array without capturing it. The lights
	// pointer below is merely a distinct address made from it.
	static fp32 s_Params[4];
	static CRC_Light* const s_pLights = reinterpret_cast<CRC_Light*>(&s_Params[0]);
	// m_Dirty is the mask that the first call after BeginScene has to leave. The value a row sets
	// must therefore differ from the default, or a setter that skips equal values would mark
	// nothing and the row would fail.
	struct CCase
	{
		const char* m_pName;
		std::function<void(CRC_Core&)> m_Set;
		uint32 m_Dirty;
		bool m_bSkipsEqual;
	};
	// Two rows mark more than their own category: RasterMode gives 0x7, as it also changes flags
	// (0x1) and blend factors (0x4), and PolygonOffset gives 0x201 with its flag. StencilFunction
	// and StencilOp mark their category even for equal values.
	const CCase lCases[] = {
		{"Enable", [](CRC_Core& _RC) { _RC.Attrib_Enable(CRC_FLAGS_FOG); }, 0x1, true},
		{"Disable", [](CRC_Core& _RC) { _RC.Attrib_Disable(CRC_FLAGS_ZWRITE); }, 0x1, true},
		{"RasterMode", [](CRC_Core& _RC) { _RC.Attrib_RasterMode(3); }, 0x7, true},
		{"SourceBlend", [](CRC_Core& _RC) { _RC.Attrib_SourceBlend(5); }, 0x4, true},
		{"DestBlend", [](CRC_Core& _RC) { _RC.Attrib_DestBlend(5); }, 0x4, true},
		{"ZCompare", [](CRC_Core& _RC) { _RC.Attrib_ZCompare(2); }, 0x8, true},
		{"TextureID", [](CRC_Core& _RC) { _RC.Attrib_TextureID(1, 9); }, 0x10, true},
		{"TexEnvMode", [](CRC_Core& _RC) { _RC.Attrib_TexEnvMode(2, 3); }, 0x20, true},
		{"TexEnvColor", [](CRC_Core& _RC) { _RC.Attrib_TexEnvColor(3, 0xff0000ff); }, 0x40, true},
		{"AlphaCompare", [](CRC_Core& _RC) { _RC.Attrib_AlphaCompare(5, 64); }, 0x80, true},
		{"FogColor", [](CRC_Core& _RC) { _RC.Attrib_FogColor(0xff00ff00); }, 0x100, true},
		{"FogStart", [](CRC_Core& _RC) { _RC.Attrib_FogStart(10.0f); }, 0x100, true},
		{"FogEnd", [](CRC_Core& _RC) { _RC.Attrib_FogEnd(100.0f); }, 0x100, true},
		{"FogDensity", [](CRC_Core& _RC) { _RC.Attrib_FogDensity(0.5f); }, 0x100, true},
		{"PolygonOffset", [](CRC_Core& _RC) { _RC.Attrib_PolygonOffset(1.0f, 2.0f); }, 0x201, true},
		{"StencilFunction", [](CRC_Core& _RC) { _RC.Attrib_StencilFunction(3, 1, 0xff); }, 0x400, false},
		{"StencilOp", [](CRC_Core& _RC) { _RC.Attrib_StencilOp(1, 2, 3); }, 0x400, false},
		{"StencilWriteMask", [](CRC_Core& _RC) { _RC.Attrib_StencilWriteMask(0xf0); }, 0x400, true},
		{"TexGen", [](CRC_Core& _RC) { _RC.Attrib_TexGen(0, 0x1234, s_Params, nullptr, nullptr, nullptr); }, 0x800, true},
		{"TexGenV", [](CRC_Core& _RC) { _RC.Attrib_TexGenV(1, 5, s_Params); }, 0x800, true},
		{"Lights", [](CRC_Core& _RC) { _RC.Attrib_Lights(s_pLights, 2); }, 0x10000, true},
	};
	for (const CCase& Case : lCases)
	{
		RC().BeginScene(&m_VP);
		RC().ClearAttribChanged();
		Case.m_Set(RC());
		EXPECT_EQ(RC().GetAttribChanged(), Case.m_Dirty) << Case.m_pName;
		RC().ClearAttribChanged();
		// The same call again with the mask cleared: a setter that compares first leaves 0, the
		// two stencil setters mark their category once more.
		Case.m_Set(RC());
		EXPECT_EQ(RC().GetAttribChanged(), Case.m_bSkipsEqual ? 0u : Case.m_Dirty) << Case.m_pName;
		// Its category locked, the setter does nothing at all.
		RC().BeginScene(&m_VP);
		// Locks the setter's own category where it marks several: 0x2 out of 0x7 for the raster
		// mode, 0x200 out of 0x201 for the polygon offset. That one lock has to stop the side
		// effects on flags and blend factors too.
		RC().Attrib_Lock(int(Case.m_Dirty == 0x7 ? 0x2 : Case.m_Dirty == 0x201 ? 0x200 : Case.m_Dirty));
		CRC_Attributes Before;
		RC().Attrib_Get(Before);
		RC().ClearAttribChanged();
		Case.m_Set(RC());
		EXPECT_EQ(RC().GetAttribChanged(), 0u) << Case.m_pName;
		// Before was taken after the lock was set, so both blocks hold the same lock word. Compare
		// returns 0 for equal blocks and would show any value the refused setter had written.
		EXPECT_EQ(Before.Compare(RC().GetAttrib()), 0) << Case.m_pName;
	}

	// The whole form skips only a call with the same mode word and all four pointers.
	static fp32 s_Other[4];
	// Rounds 0 to 3 replace one of the four pointers, round 4 changes the mode word from 0x1111 to
	// 0x1112. Each difference alone has to be enough for the call to be carried out.
	for (int Changed = 0; Changed < 5; Changed++)
	{
		RC().BeginScene(&m_VP);
		RC().Attrib_TexGen(1, 0x1111, s_Params, s_Params, s_Params, s_Params);
		RC().ClearAttribChanged();
		fp32* lp[4] = {s_Params, s_Params, s_Params, s_Params};
		if (Changed < 4)
			lp[Changed] = s_Other;
		RC().Attrib_TexGen(1, Changed == 4 ? 0x1112 : 0x1111, lp[0], lp[1], lp[2], lp[3]);
		EXPECT_EQ(RC().GetAttribChanged(), uint32(CRC_ATTRCHG_TEXGEN)) << Changed;
		EXPECT_EQ(RC().GetAttrib().m_TexGenMode[1], Changed == 4 ? 0x1112 : 0x1111) << Changed;
		for (int i = 0; i < 4; i++)
			EXPECT_EQ(RC().GetAttrib().m_pTexGenParams[1][i], lp[i]) << Changed << " " << i;
	}

	// Each coordinate's form changes its own 4-bit field and pointer.
	{
		const std::function<void(CRC_Core&, fp32*)> lForms[4] = {
			[](CRC_Core& _RC, fp32* _p) { _RC.Attrib_TexGenU(1, 0x7, _p); },
			[](CRC_Core& _RC, fp32* _p) { _RC.Attrib_TexGenV(1, 0x7, _p); },
			[](CRC_Core& _RC, fp32* _p) { _RC.Attrib_TexGenW(1, 0x7, _p); },
			[](CRC_Core& _RC, fp32* _p) { _RC.Attrib_TexGenQ(1, 0x7, _p); },
		};
		// U, V, W and Q own the 4-bit fields from the lowest upwards, so coordinate c is shifted
		// by 4 * c: a mode of 7 for W gives 0x700.
		for (int c = 0; c < 4; c++)
		{
			RC().BeginScene(&m_VP);
			lForms[c](RC(), s_Params);
			EXPECT_EQ(RC().GetAttrib().m_TexGenMode[1], 0x7 << (4 * c)) << c;
			for (int i = 0; i < 4; i++)
				EXPECT_EQ(RC().GetAttrib().m_pTexGenParams[1][i], i == c ? s_Params : nullptr) << c << " " << i;
			// Unit 2 is looked at too, to show that the call for unit 1 did not write into the
			// next row of pointers.
			EXPECT_EQ(RC().GetAttrib().m_pTexGenParams[2][0], nullptr) << c;
		}
	}

	// One texture-generation coordinate changes only its field and pointer.
	RC().BeginScene(&m_VP);
	RC().Attrib_TexGen(2, 0x4321, s_Params, s_Params, s_Params, s_Params);
	RC().Attrib_TexGenW(2, 0x9, nullptr);
	// W is the third field from the right: in 0x4321 the 3 becomes 9, which gives 0x4921. A null
	// pointer is stored like any other and does not mean that the old one is kept.
	EXPECT_EQ(RC().GetAttrib().m_TexGenMode[2], 0x4921);
	EXPECT_EQ(RC().GetAttrib().m_pTexGenParams[2][2], nullptr);
	EXPECT_EQ(RC().GetAttrib().m_pTexGenParams[2][1], s_Params);
}

TEST_F(CRCCoreTest, AttribUpdateSendsTheTopBlockOnlyWhenSomethingChanged)
{
	// With no category marked, Attrib_Update must not reach the back end at all. After one setter
	// it sends the whole top block in a single call.
	RC().ClearAttribChanged();
	RC().Attrib_Update();
	EXPECT_EQ(RC().Count("Internal_SetAttrib"), 0);
	RC().Attrib_ZCompare(CRC_COMPARE_ALWAYS);
	RC().Attrib_Update();
	ASSERT_EQ(RC().Count("Internal_SetAttrib"), 1);
	EXPECT_EQ(RC().Calls("Internal_SetAttrib")[0].m_Attrib.m_ZCompare, CRC_COMPARE_ALWAYS);
}

TEST_F(CRCCoreTest, PerUnitOperationsRefuseAUnitOutsideZeroToThree)
{
	CVec2Dfp32 lTV[1];
	// The names double as the expected function names in the error. The forms for single
	// coordinates therefore have to report themselves and not the general Attrib_TexGen.
	const std::pair<const char*, std::function<void(CRC_Core&, int)>> lOps[] = {
		{"Attrib_TextureID", [](CRC_Core& _RC, int _i) { _RC.Attrib_TextureID(_i, 3); }},
		{"Attrib_TexEnvMode", [](CRC_Core& _RC, int _i) { _RC.Attrib_TexEnvMode(_i, 3); }},
		{"Attrib_TexEnvColor", [](CRC_Core& _RC, int _i) { _RC.Attrib_TexEnvColor(_i, 0x12345678); }},
		{"Attrib_TexGen", [](CRC_Core& _RC, int _i) { _RC.Attrib_TexGen(_i, 1, nullptr, nullptr, nullptr, nullptr); }},
		{"Attrib_TexGenU", [](CRC_Core& _RC, int _i) { _RC.Attrib_TexGenU(_i, 1, nullptr); }},
		{"Attrib_TexGenQ", [](CRC_Core& _RC, int _i) { _RC.Attrib_TexGenQ(_i, 1, nullptr); }},
		{"Geometry_TVertexArray", [&](CRC_Core& _RC, int _i) { _RC.Geometry_TVertexArray(lTV, _i); }},
	};
	for (const auto& Op : lOps)
		for (int iTxt : {-1, 4})
		{
			// A copy of the block from before the call. Comparing it afterwards shows that the
			// unit is checked before anything is written, as -1 and 4 would index outside the
			// arrays of four.
			CRC_Attributes Before;
			RC().Attrib_Get(Before);
			std::string Message, Function;
			std::tie(Message, Function) = RaisedAt([&] { Op.second(RC(), iTxt); });
			EXPECT_EQ(Function, Op.first) << iTxt;
			EXPECT_EQ(Message, CStr("Texture unit %d is outside 0-3.", iTxt).Str());
			EXPECT_EQ(Before.Compare(RC().GetAttrib()), 0) << Op.first;
		}
	// Unit 3 is the highest one accepted. Coordinates given as two-component vectors are stored
	// with a component count of 2.
	RC().Geometry_TVertexArray(lTV, 3);
	EXPECT_EQ(RC().GetGeometry().m_nTVComp[3], 2);
}

// ---------------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------------
TEST(RCCoreFrame, BeginSceneSendsEveryMatrixAndLeavesNothingDirty)
{
	CRenderEnv Env;
	TPtr<CRecordingRC> spRC = new CRecordingRC;
	spRC->Create(nullptr, nullptr);
	CRC_Viewport VP;
	spRC->BeginScene(&VP);
	std::vector<CRCCall> lSet = spRC->Calls("Internal_SetMatrix");
	// Five calls: the texture matrices, modes 2 to 5, and then the model transform, mode 0.
	ASSERT_EQ(lSet.size(), 5u);
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(lSet[i].m_Int0, 2 + i);
		// Null tells the back end that a texture matrix is the identity. The model transform below
		// is sent as a real matrix even when it is the identity, so a back end has to handle both
		// forms.
		EXPECT_TRUE(lSet[i].m_bNull);
	}
	EXPECT_EQ(lSet[4].m_Int0, 0);
	EXPECT_FALSE(lSet[4].m_bNull);
	EXPECT_EQ(spRC->GetMatrixChanged(), 0u);
	EXPECT_EQ(spRC->Attrib_GlobalGetVar(10), 1);
}

// The masks of what Attrib_Update sent, one per attribute-stack level: each level
// gathers what was sent while it was on top, a push starts its new level at 0, and
// BeginScene and Create start them again.
TEST(RCCoreFrame, ChangedMasksGatherWhatEachLevelSent)
{
	// Gives the test a view of the masks the core keeps per stack level. The index is the level,
	// with 0 at the bottom.
	class CChangedRC : public CRecordingRC
	{
	public:
		uint32 Changed(int _i) const { return m_lAttribStackChanged[_i]; }
	};
	CRenderEnv Env;
	TPtr<CChangedRC> spRC = new CChangedRC;
	spRC->Create(nullptr, nullptr);
	CRC_Viewport VP;
	spRC->BeginScene(&VP);
	spRC->ClearAttribChanged(); // as a back end that has sent the whole block
	EXPECT_EQ(spRC->Changed(0), 0u);
	spRC->Attrib_ZCompare(CRC_COMPARE_ALWAYS);
	spRC->Attrib_Update();
	spRC->Attrib_FogStart(3.0f);
	spRC->Attrib_Update();
	// The two updates sent one category each, and the mask holds both: what is sent is added to
	// the level's mask and does not replace it.
	EXPECT_EQ(spRC->Changed(0), uint32(CRC_ATTRCHG_ZCOMPARE | CRC_ATTRCHG_FOG));
	spRC->Attrib_Push();
	EXPECT_EQ(spRC->Changed(1), 0u);
	spRC->Attrib_TextureID(0, 5);
	spRC->Attrib_Update();
	EXPECT_EQ(spRC->Changed(1), uint32(CRC_ATTRCHG_TEXTURES));
	// The texture change was sent while level 1 was on top, so the mask of level 0 still shows
	// just the two categories sent before the push.
	EXPECT_EQ(spRC->Changed(0), uint32(CRC_ATTRCHG_ZCOMPARE | CRC_ATTRCHG_FOG));
	spRC->Attrib_Pop();
	// A level pushed again starts empty.
	spRC->Attrib_Push();
	EXPECT_EQ(spRC->Changed(1), 0u);
	spRC->Attrib_Pop();
	spRC->BeginScene(&VP);
	EXPECT_EQ(spRC->Changed(0), 0u);

	spRC->Attrib_ZCompare(CRC_COMPARE_NEVER);
	spRC->Attrib_Update();
	spRC->Attrib_Push();
	spRC->Attrib_ZCompare(CRC_COMPARE_GREATER);
	spRC->Attrib_Update();
	// Both levels must hold something before Create is called again, otherwise the zeros expected
	// afterwards would prove nothing. A failure here ends the test.
	ASSERT_NE(spRC->Changed(0), 0u);
	ASSERT_NE(spRC->Changed(1), 0u);
	spRC->Attrib_Pop();
	// Leaves a clip level pushed on purpose: clipping reads as enabled until Create has reset the
	// clip stack along with the others.
	spRC->Clip_Push();
	// Created again: every level's mask is 0, the stacks start at their bottoms and the
	// bottom attributes are the defaults.
	spRC->Create(nullptr, nullptr);
	for (int i = 0; i < CRC_ATTRIBSTACK_DEPTH; i++)
		EXPECT_EQ(spRC->Changed(i), 0u) << i;
	EXPECT_FALSE(spRC->Clip_IsEnabled());
	CRC_Attributes Default;
	Default.SetDefault();
	EXPECT_EQ(spRC->GetAttrib().Compare(Default), 0);
	EXPECT_EQ(MessageOf([&] { spRC->Attrib_Pop(); }), "Attribute stack underflow.");
}

TEST_F(CRCCoreTest, SetUnitMarksOnceAndUpdateSendsNullForTexturesAndTheMatrixForTheModel)
{
	// The texture matrix of mode 2 is moved away from the identity and sent first, so that the
	// Matrix_SetUnit below is a real change starting from an empty mask.
	const CMat4Dfp32 M = Translation(1, 2, 3);
	RC().Matrix_SetMode(2);
	RC().Matrix_Set(M);
	RC().Matrix_Update();
	RC().ClearCalls();
	RC().ClearAttribChanged();

	RC().Matrix_SetUnit();
	// Bit n of the mask belongs to matrix mode n. A texture matrix also marks its attribute
	// category, so a back end that looks at the attribute mask alone still learns of it.
	EXPECT_EQ(RC().GetMatrixChanged(), 1u << 2);
	EXPECT_EQ(RC().GetAttribChanged(), uint32(CRC_ATTRCHG_TEXTUREMATRIX));
	RC().Matrix_Update();
	EXPECT_EQ(RC().GetMatrixChanged(), 0u);
	// The matrix is already the identity, so this call marks nothing and the update after it sends
	// nothing. That is why a single call is counted below.
	RC().Matrix_SetUnit();
	EXPECT_EQ(RC().GetMatrixChanged(), 0u);
	RC().Matrix_Update();
	ASSERT_EQ(RC().Count("Internal_SetMatrix"), 1);
	EXPECT_EQ(RC().Calls("Internal_SetMatrix")[0].m_Int0, 2);
	EXPECT_TRUE(RC().Calls("Internal_SetMatrix")[0].m_bNull);

	RC().ClearCalls();
	RC().Matrix_SetMode(0);
	RC().Matrix_Set(M);
	RC().Matrix_SetUnit();
	RC().Matrix_Update();
	// The matrix was set and then reset before the update, so one call goes out, with the final
	// state. Nothing is sent at the time a matrix is set.
	ASSERT_EQ(RC().Count("Internal_SetMatrix"), 1);
	CMat4Dfp32 Unit;
	Unit.Unit();
	EXPECT_FALSE(RC().Calls("Internal_SetMatrix")[0].m_bNull);
	EXPECT_TRUE(SameMatrix(RC().Calls("Internal_SetMatrix")[0].m_Matrix, Unit));

	// Mode 1 and the palette are never sent by the core.
	RC().ClearCalls();
	RC().Matrix_SetMode(1);
	RC().Matrix_Set(M);
	RC().Matrix_SetPalette(&M, 1);
	RC().Matrix_Update();
	EXPECT_EQ(RC().Count("Internal_SetMatrix"), 0);
	// Matrix_Update leaves bits 1 and 6 standing, since it sent neither matrix. A back end can
	// still see from them what is left for it to deal with.
	EXPECT_EQ(RC().GetMatrixChanged(), (1u << 1) | (1u << 6));

	// Modes run from 0 to 5. The palette has bit 6 in the mask but is not a mode, so 6 is refused
	// like -1.
	EXPECT_EQ(RaisedAt([&] { RC().Matrix_SetMode(6); }),
		std::make_pair(std::string("Invalid matrix mode (6)"), std::string("Matrix_SetMode")));
	EXPECT_EQ(MessageOf([&] { RC().Matrix_SetMode(-1); }), "Invalid matrix mode (-1)");
}

TEST_F(CRCCoreTest, MultiplyAppliesTheArgumentFirstAndPopMarksWhatThePushedEntryChanged)
{
	CMat4Dfp32 Scale;
	Scale.Unit();
	Scale.k[0][0] = 2.0f;
	RC().Matrix_Set(Translation(10, 0, 0));
	RC().Matrix_Multiply(Scale);
	CMat4Dfp32 Got;
	RC().Matrix_Get(Got);
	// A point is scaled, then translated: (1, 0, 0) goes to (12, 0, 0).
	EXPECT_EQ(Got.k[0][0], 2.0f);
	// The translation stays 10 because the scale is applied before it. In the other order the
	// translation would be scaled as well and read 20.
	EXPECT_EQ(Got.k[3][0], 10.0f);
	RC().Matrix_Set(Translation(10, 0, 0));
	RC().Matrix_MultiplyInverse(Translation(10, 0, 0));
	RC().Matrix_Get(Got);
	// The inverse of a move by 10 is a move by -10, and 10 - 10 leaves 0.
	EXPECT_EQ(Got.k[3][0], 0.0f);
	// The pushing form keeps the matrix below: pop returns to (10, 0, 0).
	RC().Matrix_Set(Translation(10, 0, 0));
	RC().Matrix_PushMultiplyInverse(Translation(4, 0, 0));
	// The new top holds 10 - 4 = 6 and the entry below still holds 10.
	EXPECT_EQ(RC().Matrix_Get().k[3][0], 6.0f);
	RC().Matrix_Pop();
	EXPECT_EQ(RC().Matrix_Get().k[3][0], 10.0f);

	// Sends what is pending for the model transform, so that its bit cannot show up in the mask
	// checked after the pop.
	RC().Matrix_Update();
	RC().ClearAttribChanged();
	RC().Matrix_SetMode(3);
	RC().Matrix_PushMultiply(Scale);
	CMat4Dfp32 Palette[2];
	RC().Matrix_SetPalette(Palette, 2);
	RC().Matrix_Update();
	RC().ClearAttribChanged();
	RC().Matrix_Pop();
	// The pop marks mode 3 and the palette, which were changed on the pushed entry. The model
	// transform is the same on both entries, so bit 0 stays clear and it is not sent again.
	EXPECT_EQ(RC().GetMatrixChanged(), (1u << 3) | (1u << 6));
	EXPECT_EQ(RC().GetAttribChanged(), uint32(CRC_ATTRCHG_TEXTUREMATRIX | CRC_ATTRCHG_MATRIXPALETTE));
	// Mode 3 is still selected after the pop: the identity read here is that texture matrix, while
	// the model transform holds the translation by 10.
	EXPECT_TRUE(SameMatrix(RC().Matrix_Get(), Translation(0, 0, 0)));
}

// The palette is set when its pointer or its count differs from the stored one, and
// the entry it was set on remembers it: a pop marks it for sending again, also after a
// back end has sent it.
TEST(RCCoreFrame, PaletteChangesAreStoredAndRememberedByTheirEntry)
{
	// Lets the test clear the matrix mask itself. This is needed for the palette, whose bit
	// Matrix_Update does not clear.
	class CPaletteRC : public CRecordingRC
	{
	public:
		void SentMatrices() { m_MatrixChanged = 0; } // as a back end that sent them all
	};
	CRenderEnv Env;
	TPtr<CPaletteRC> spRC = new CPaletteRC;
	spRC->Create(nullptr, nullptr);
	CRC_Viewport VP;
	spRC->BeginScene(&VP);
	CMat4Dfp32 lPalette[3];
	const uint32 Bit = 1u << 6;
	// The rows depend on their order, as each is compared with the palette the row before it
	// stored. Going from 2 to 3 matrices at the same address is a change, while repeating both
	// values is not.
	struct
	{
		const CMat4Dfp32* m_pMatrices;
		int m_nMatrices;
		bool m_bSet;
	} lSteps[] = {
		{lPalette, 2, true},
		{lPalette, 2, false},
		{lPalette + 1, 2, true},
		{lPalette + 1, 3, true},
		{lPalette + 1, 3, false},
	};
	for (const auto& Step : lSteps)
	{
		spRC->SentMatrices();
		spRC->ClearAttribChanged();
		spRC->Matrix_SetPalette(Step.m_pMatrices, Step.m_nMatrices);
		EXPECT_EQ(spRC->GetMatrixChanged(), Step.m_bSet ? Bit : 0u) << Step.m_nMatrices;
		EXPECT_EQ(spRC->GetAttribChanged(), Step.m_bSet ? uint32(CRC_ATTRCHG_MATRIXPALETTE) : 0u);
		EXPECT_EQ(spRC->Matrix_GetState().m_pMatrixPalette, Step.m_pMatrices);
		EXPECT_EQ(spRC->Matrix_GetState().m_nMatrixPalette, Step.m_nMatrices);
	}
	spRC->Matrix_Push();
	spRC->Matrix_SetPalette(lPalette, 1);
	// Clearing the mask before the pop makes sure that the bit seen afterwards comes from the pop,
	// which has to work from what the entry remembers and not from what is still pending.
	spRC->SentMatrices();
	spRC->ClearAttribChanged();
	spRC->Matrix_Pop();
	EXPECT_EQ(spRC->GetMatrixChanged(), Bit);
	EXPECT_EQ(spRC->GetAttribChanged(), uint32(CRC_ATTRCHG_MATRIXPALETTE));
	// The entry below holds the palette of the last row, starting at the second matrix, and
	// becomes current again.
	EXPECT_EQ(spRC->Matrix_GetState().m_pMatrixPalette, lPalette + 1);
}

// A second frame starts as the first: every matrix back at the identity and sent.
TEST(RCCoreFrame, BeginSceneResetsAndSendsTheMatricesOfTheLastFrame)
{
	CRenderEnv Env;
	TPtr<CRecordingRC> spRC = new CRecordingRC;
	spRC->Create(nullptr, nullptr);
	CRC_Viewport VP;
	spRC->BeginScene(&VP);
	spRC->Matrix_Set(Translation(1, 2, 3));
	spRC->Matrix_SetMode(4);
	spRC->Matrix_Set(Translation(4, 5, 6));
	spRC->Matrix_Update();
	spRC->ClearCalls();
	spRC->BeginScene(&VP);
	std::vector<CRCCall> lSet = spRC->Calls("Internal_SetMatrix");
	// All five are sent although the last frame changed just modes 0 and 4. The back end can
	// therefore rely on a full set at the start of a frame.
	ASSERT_EQ(lSet.size(), 5u);
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(lSet[i].m_Int0, 2 + i);
		EXPECT_TRUE(lSet[i].m_bNull) << i;
	}
	CMat4Dfp32 Unit;
	Unit.Unit();
	EXPECT_EQ(lSet[4].m_Int0, 0);
	EXPECT_TRUE(SameMatrix(lSet[4].m_Matrix, Unit));
	// All bits of the identity mask are set, so both matrices that were moved count as the
	// identity again, and a Matrix_SetUnit after this has nothing to mark.
	EXPECT_EQ(spRC->Matrix_GetState().m_IdentityMask, 0xff);
	EXPECT_EQ(spRC->GetMatrixChanged(), 0u);
	// The viewport stack starts at its bottom again too.
	spRC->Viewport_Push();
	spRC->BeginScene(&VP);
	EXPECT_EQ(MessageOf([&] { spRC->Viewport_Pop(); }), "Viewport stack underflow.");
}

// ---------------------------------------------------------------------------------
// Clip planes
// ---------------------------------------------------------------------------------
TEST_F(CRCCoreTest, ClipPlanesAreStoredOutsideNegativeAndBroughtIntoModelSpace)
{
	// The bottom level of the clip stack means no clipping. A push turns clipping on even before a
	// plane has been added.
	EXPECT_FALSE(RC().Clip_IsEnabled());
	RC().Clip_Push();
	EXPECT_TRUE(RC().Clip_IsEnabled());
	// x > 5 outside in the clip-volume convention: stored negated.
	CPlane3Dfp32 P(CVec3Dfp32(1, 0, 0), -5.0f);
	RC().Clip_AddPlane(P, nullptr, false);
	// The plane x - 5 is turned into 5 - x: positive values now lie inside. Passing true as the
	// last argument, as the next call does, stores the signs as given.
	EXPECT_EQ(RC().GetClipTop().m_Planes[0].n.x, -1.0f);
	EXPECT_EQ(RC().GetClipTop().m_Planes[0].d, 5.0f);
	const CMat4Dfp32 Move = Translation(0, 0, 2);
	CPlane3Dfp32 Q(CVec3Dfp32(0, 0, 1), 0.0f);
	RC().Clip_AddPlane(Q, &Move, true);
	// The matrix moves the plane z = 0 to z = 2. In the form n * p + d that is z - 2, so d is -2.
	EXPECT_EQ(RC().GetClipTop().m_Planes[1].d, -2.0f);

	// The model transform moves the object 3 along x: in model space the plane
	// x = 5 of view space lies at x = 2.
	RC().Matrix_Set(Translation(3, 0, 0));
	RC().Clip_Update();
	const CPlane3Dfp32& M0 = RC().GetClipModelSpace().m_Planes[0];
	EXPECT_EQ(RC().GetClipModelSpace().m_nPlanes, 2);
	// Puts x = 2 into the plane equation instead of checking signs: the stored plane -x + 5
	// becomes -(x + 3) + 5 = -x + 2, which is 0 there.
	EXPECT_FLOAT_EQ(M0.n.x * 2.0f + M0.d, 0.0f);
	// The eye is at the origin of view space. For an object moved by 3 along x that point is x =
	// -3 in the object's own coordinates.
	EXPECT_FLOAT_EQ(RC().GetEye().x, -3.0f);
	EXPECT_FALSE(RC().IsMirrored());

	// Matrix_Update works out the mirror while clipping is on.
	CMat4Dfp32 Mirror;
	Mirror.Unit();
	Mirror.k[0][0] = -1.0f;
	RC().Matrix_Set(Mirror);
	// No Clip_Update is called here: the matrix update by itself has to notice the negative
	// determinant, as the winding of the triangles turns over with it.
	RC().Matrix_Update();
	EXPECT_TRUE(RC().IsMirrored());

	// Two planes are there already, so fourteen more fill the level to its limit of sixteen.
	for (int i = 2; i < 16; i++)
		RC().Clip_AddPlane(P, nullptr, true);
	// All sixteen are brought into model space, and only they.
	RC().Clip_Update();
	EXPECT_EQ(RC().GetClipModelSpace().m_nPlanes, 16);
	// The mirror is still the model transform. It turns x - 5 into -x - 5, so the normal changes
	// sign and d stays -5.
	EXPECT_FLOAT_EQ(RC().GetClipModelSpace().m_Planes[15].d, -5.0f);
	// The seventeenth plane is refused with an error and not dropped silently, so a caller has to
	// keep count or be ready for the exception.
	EXPECT_EQ(RaisedAt([&] { RC().Clip_AddPlane(P, nullptr, true); }),
		std::make_pair(std::string("Plane limit exceeded."), std::string("Clip_AddPlane")));
	// A pushed level starts as a copy of the one below; clearing empties only the top.
	RC().Clip_Push();
	EXPECT_EQ(RC().GetClipTop().m_nPlanes, 16);
	// Empties the pushed copy. The pop below finds the sixteen planes of the lower level intact,
	// which shows that the levels do not share their storage.
	RC().Clip_Clear();
	EXPECT_EQ(RC().GetClipTop().m_nPlanes, 0);
	RC().Clip_Pop();
	EXPECT_EQ(RC().GetClipTop().m_nPlanes, 16);
}

// The model-space planes follow every change of the planes or of the model transform.
TEST_F(CRCCoreTest, ClipUpdateFollowsTheModelTransformAndAClear)
{
	RC().Clip_Push();
	RC().Clip_AddPlane(CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -5.0f), nullptr, true);
	RC().Clip_Update();
	EXPECT_FLOAT_EQ(RC().GetClipModelSpace().m_Planes[0].d, -5.0f);
	// Moved 3 along x, the object sees the plane x = 5 at x = 2.
	RC().Matrix_Set(Translation(3, 0, 0));
	RC().Clip_Update();
	// In the moved object's coordinates x - 5 becomes (x + 3) - 5 = x - 2. The planes had been
	// worked out once before, so this shows that setting the matrix makes the stored result out of
	// date.
	EXPECT_FLOAT_EQ(RC().GetClipModelSpace().m_Planes[0].d, -2.0f);
	EXPECT_FLOAT_EQ(RC().GetEye().x, -3.0f);
	// Going back to the identity is a change of the model transform too and has to cause a new
	// calculation, giving -5 again.
	RC().Matrix_SetUnit();
	RC().Clip_Update();
	EXPECT_FLOAT_EQ(RC().GetClipModelSpace().m_Planes[0].d, -5.0f);
	// An empty level still needs its update: without it the model-space copy would keep the plane
	// from before.
	RC().Clip_Clear();
	RC().Clip_Update();
	EXPECT_EQ(RC().GetClipModelSpace().m_nPlanes, 0);
	// A transform that shrinks without mirroring (determinant 1/8) is not mirrored.
	CMat4Dfp32 Half;
	Half.Unit();
	Half.k[0][0] = Half.k[1][1] = Half.k[2][2] = 0.5f;
	RC().Matrix_Set(Half);
	RC().Matrix_Update();
	// The mirror test is about the sign of the determinant. A comparison with 1, or with some
	// smaller limit, would wrongly take the shrinking matrix for a mirror.
	EXPECT_FALSE(RC().IsMirrored());
	RC().Clip_Update();
	EXPECT_FALSE(RC().IsMirrored());
}

// ---------------------------------------------------------------------------------
// Global state and console
// ---------------------------------------------------------------------------------
TEST_F(CRCCoreTest, GlobalVariablesFollowTheirTable)
{
	// This context is never created: the global state has its start values from construction on.
	TPtr<CRecordingRC> spFresh = new CRecordingRC;
	EXPECT_EQ(spFresh->Attrib_GlobalGetVar(5), -1);
	EXPECT_EQ(spFresh->Attrib_GlobalGetVar(7), 0);
	EXPECT_EQ(spFresh->Attrib_GlobalGetVar(0), FILTER_TRILINEAR);
	EXPECT_EQ(spFresh->GetGlobalFlags(), uint32(R_FLG_TEXTURE));

	RC().Attrib_GlobalSetVar(5, 0);
	EXPECT_EQ(RC().Attrib_GlobalGetVar(5), 0);
	RC().Attrib_GlobalSetVar(4, 7);
	// Variable 4 is the wire flag. Any value other than zero turns it on and it reads back as 1,
	// so the 7 is not kept.
	EXPECT_EQ(RC().Attrib_GlobalGetVar(4), 1);
	EXPECT_EQ(RC().GetGlobalFlags(), uint32(R_FLG_TEXTURE | R_FLG_WIRE));
	RC().Attrib_GlobalSetVar(0, FILTER_POINT);
	EXPECT_EQ(RC().Attrib_GlobalGetVar(0), FILTER_POINT);
	const fp32 lFour[4] = {1, 2, 3, 4};
	RC().Attrib_GlobalSetVarfv(1, lFour);
	// The float variables have storage of their own: variable 1 was just given four floats, and
	// the integer getter still answers 0 for that number.
	EXPECT_EQ(RC().Attrib_GlobalGetVar(1), 0);
	// The wire flag was turned on above, so the switch turns it off. With the texture flag
	// disabled as well, no flag is left.
	RC().Attrib_GlobalSwitch(R_FLG_WIRE);
	RC().Attrib_GlobalDisable(R_FLG_TEXTURE);
	EXPECT_EQ(RC().GetGlobalFlags(), 0u);
	RC().Attrib_GlobalEnable(R_FLG_WIRE | R_FLG_TEXTURE);
	EXPECT_EQ(RC().GetGlobalFlags(), 3u);
}

TEST(RCCoreGlobals, FloatVariablesAndTheWireFlagUpdateOnlyWhenTheyChange)
{
	// A back end that counts its global updates and shows the float variables.
	class CGlobalsRC : public CRecordingRC
	{
	public:
		// Counts the calls of the hook that the core makes after a change of the global state.
		// Override and counter replace a real back end here.
		int m_nUpdates = 0;
		void Attrib_GlobalUpdate() override { m_nUpdates++; }
		// Variables 1 and 2 are arrays of four floats and variable 3 is a single float, so its
		// address is taken and just element 0 may be read through the result.
		const fp32* Var(int _i) const { return (_i == 1) ? m_GlobalVar1 : (_i == 2) ? m_GlobalVar2 : &m_GlobalVar3; }
	};
	CRenderEnv Env;
	TPtr<CGlobalsRC> spRC = new CGlobalsRC;
	spRC->Create(nullptr, nullptr);
	// lA and lB differ in their fourth float alone, so a comparison that stopped after three would
	// miss the change from one to the other.
	const fp32 lA[4] = {1, 2, 3, 4}, lB[4] = {1, 2, 3, 5}, lOnes[4] = {1, 1, 1, 1}, lZeros[4] = {0, 0, 0, 0};
	EXPECT_EQ(std::vector<fp32>(spRC->Var(1), spRC->Var(1) + 4), std::vector<fp32>(lOnes, lOnes + 4));
	EXPECT_EQ(std::vector<fp32>(spRC->Var(2), spRC->Var(2) + 4), std::vector<fp32>(lZeros, lZeros + 4));
	EXPECT_EQ(*spRC->Var(3), 1.0f);
	// m_nUpdates is the number of hook calls a step has to cause, 0 or 1. The steps run on one
	// context and build on each other, so their order matters.
	struct CStep
	{
		const char* m_pName;
		std::function<void(CRC_Core&)> m_Do;
		int m_nUpdates;
	};
	// For variable 3, lB + 3 points at the last float of the array: a setter that read four floats
	// would run past its end. The repeated steps show that equal values cause no update, and
	// neither do core flag 5 and unknown numbers.
	const CStep lSteps[] = {
		{"variable 1 at its start values", [&](CRC_Core& _RC) { _RC.Attrib_GlobalSetVarfv(1, lOnes); }, 0},
		{"variable 2 at its start values", [&](CRC_Core& _RC) { _RC.Attrib_GlobalSetVarfv(2, lZeros); }, 0},
		{"variable 3 at its start value", [&](CRC_Core& _RC) { _RC.Attrib_GlobalSetVarfv(3, lOnes); }, 0},
		{"r_enable", [&](CRC_Core&) { Env.m_spCon->ExecuteString(CStr("r_enable 1")); }, 1},
		{"r_disable", [&](CRC_Core&) { Env.m_spCon->ExecuteString(CStr("r_disable 1")); }, 1},
		{"r_filter to another filter", [&](CRC_Core&) { Env.m_spCon->ExecuteString(CStr("r_filter 0")); }, 1},
		{"r_filter to the same", [&](CRC_Core&) { Env.m_spCon->ExecuteString(CStr("r_filter 0")); }, 0},
		{"variable 2 set", [&](CRC_Core& _RC) { _RC.Attrib_GlobalSetVarfv(2, lA); }, 1},
		{"variable 2 again", [&](CRC_Core& _RC) { _RC.Attrib_GlobalSetVarfv(2, lA); }, 0},
		{"variable 2, one float changed", [&](CRC_Core& _RC) { _RC.Attrib_GlobalSetVarfv(2, lB); }, 1},
		{"variable 3 takes one float", [&](CRC_Core& _RC) { _RC.Attrib_GlobalSetVarfv(3, lB + 3); }, 1},
		{"variable 3 again", [&](CRC_Core& _RC) { _RC.Attrib_GlobalSetVarfv(3, lB + 3); }, 0},
		{"an unknown float variable", [&](CRC_Core& _RC) { _RC.Attrib_GlobalSetVarfv(7, lA); }, 0},
		{"wire on", [](CRC_Core& _RC) { _RC.Attrib_GlobalSetVar(4, 1); }, 1},
		{"wire off", [](CRC_Core& _RC) { _RC.Attrib_GlobalSetVar(4, 0); }, 1},
		{"wire off again", [](CRC_Core& _RC) { _RC.Attrib_GlobalSetVar(4, 0); }, 0},
		{"core flag 5", [](CRC_Core& _RC) { _RC.Attrib_GlobalSetVar(5, 1); }, 0},
		{"an unknown variable", [](CRC_Core& _RC) { _RC.Attrib_GlobalSetVar(9, 1); }, 0},
	};
	for (const CStep& Step : lSteps)
	{
		spRC->m_nUpdates = 0;
		Step.m_Do(*spRC);
		EXPECT_EQ(spRC->m_nUpdates, Step.m_nUpdates) << Step.m_pName;
	}
	EXPECT_EQ(std::vector<fp32>(spRC->Var(2), spRC->Var(2) + 4), std::vector<fp32>(lB, lB + 4));
	EXPECT_EQ(*spRC->Var(3), 5.0f);
	EXPECT_EQ(spRC->Var(1)[0], 1.0f) << "variable 1 keeps its start value";
	// Variable 1 takes four floats, its fourth too.
	spRC->m_nUpdates = 0;
	spRC->Attrib_GlobalSetVarfv(1, lA);
	spRC->Attrib_GlobalSetVarfv(1, lB);
	// The two calls differ in the fourth float alone, so a count of 2 shows that it is both
	// compared and stored.
	EXPECT_EQ(spRC->m_nUpdates, 2);
	EXPECT_EQ(std::vector<fp32>(spRC->Var(1), spRC->Var(1) + 4), std::vector<fp32>(lB, lB + 4));
	EXPECT_EQ(spRC->Attrib_GlobalGetVar(4), 0);
	// The integer getter answers 0 for 2, the number of a float variable, and for 9, which is
	// unknown. A caller cannot tell these from a variable that is 0.
	EXPECT_EQ(spRC->Attrib_GlobalGetVar(2), 0);
	EXPECT_EQ(spRC->Attrib_GlobalGetVar(9), 0);
}

TEST_F(CRCCoreTest, ConsoleCommandsChangeTheGlobalState)
{
	CRC_TCIDInfo* pTable = RC().Texture_GetTCIDInfo();
	m_Env.m_spCon->ExecuteString(CStr("r_filter 2"));
	// 2 is the filter already in force, so the textures stay held. A command that changes nothing
	// must not make the device take them all again.
	EXPECT_EQ(pTable->m_lEntries[1], 0xffffffffu);
	m_Env.m_spCon->ExecuteString(CStr("r_filter FILTER_BILINEAR"));
	EXPECT_EQ(RC().GetTextureFilter(), FILTER_BILINEAR);
	// A new filter, given here by its name, clears the held bit throughout the table. The first,
	// second and last of its 256 entries stand for the rest.
	for (int ID : {0, 1, 255})
		EXPECT_EQ(pTable->m_lEntries[ID], 0xffffffffu & ~uint32(CRC_TCIDINFO_HELD)) << ID;

	m_Env.m_spCon->ExecuteString(CStr("r_disable R_FLG_TEXTURE"));
	EXPECT_EQ(RC().GetGlobalFlags(), 0u);
	m_Env.m_spCon->ExecuteString(CStr("r_enable 3"));
	EXPECT_EQ(RC().GetGlobalFlags(), 3u);

	// The last three arguments are the masks of texture, display and depth formats. Each mask has
	// its own listing command, and the display mask is left empty to show a listing that is just
	// its heading.
	RC().SetCaps(0, 0x800, 0, 0x40000 | 0x800);
	m_Env.m_lConsole.clear();
	m_Env.m_spCon->ExecuteString(CStr("r_zformats"));
	// The bits are listed from the lowest upwards, so 0x800 comes before 0x40000 whatever the
	// order in which the mask was put together.
	EXPECT_EQ(m_Env.m_lConsole, (std::vector<std::string>{"Z-Buffer formats:", CImage::GetFormatName(0x800),
									CImage::GetFormatName(0x40000)}));
	m_Env.m_lConsole.clear();
	m_Env.m_spCon->ExecuteString(CStr("r_textureformats"));
	EXPECT_EQ(m_Env.m_lConsole, (std::vector<std::string>{"Texture formats:", CImage::GetFormatName(0x800)}));
	m_Env.m_lConsole.clear();
	m_Env.m_spCon->ExecuteString(CStr("r_displayformats"));
	EXPECT_EQ(m_Env.m_lConsole, (std::vector<std::string>{"Display formats:"}));
	// Bit 29 is the last one listed; bits 30 and 31 name no format.
	RC().SetCaps(0, 0xE0000001, 0, 0);
	// The mask has bits 0, 29, 30 and 31 set. Two names are expected, for bits 0 and 29.
	m_Env.m_lConsole.clear();
	m_Env.m_spCon->ExecuteString(CStr("r_textureformats"));
	EXPECT_EQ(m_Env.m_lConsole, (std::vector<std::string>{"Texture formats:", CImage::GetFormatName(1),
									CImage::GetFormatName(1 << 29)}));
}

TEST_F(CRCCoreTest, ShowGammaDrawsFourFadingStripsBeforeTheSceneEnds)
{
	// The pattern is off at the start, so the end of a scene must add no draw of its own until the
	// command turns it on.
	RC().PreEndScene();
	EXPECT_TRUE(RC().m_lCalls.empty());
	m_Env.m_spCon->ExecuteString(CStr("r_showgamma 1"));
	RC().PreEndScene();
	std::vector<CRCCall> lDraws = RC().Calls("Render_IndexedTriangles");
	ASSERT_EQ(lDraws.size(), 4u);
	const uint32 lColors[4] = {0xffffffff, 0xffff0000, 0xff00ff00, 0xff0000ff};
	for (int i = 0; i < 4; i++)
	{
		const CRCCall& Draw = lDraws[i];
		// The strips start at y = 20, 30, 40 and 50. Each is 5 high, which leaves a gap of 5 to
		// the next.
		const fp32 y = fp32(20 + 10 * i);
		EXPECT_EQ(Draw.m_Int0, 2);
		// Two triangles, 0-2-1 and 1-2-3, share the edge between vertices 1 and 2 and together
		// cover the strip.
		EXPECT_EQ(Draw.m_lIndices, (std::vector<uint16>{0, 2, 1, 1, 2, 3}));
		ASSERT_EQ(Draw.m_lV.size(), 4u);
		const fp32 lExpected[4][3] = {{-100, y + 5, 100}, {-100, y, 100}, {100, y + 5, 100}, {100, y, 100}};
		for (int v = 0; v < 4; v++)
		{
			EXPECT_EQ(Draw.m_lV[v].x, lExpected[v][0]);
			EXPECT_EQ(Draw.m_lV[v].y, lExpected[v][1]);
			EXPECT_EQ(Draw.m_lV[v].z, lExpected[v][2]);
		}
		// Vertices 0 and 1 are the left end and have colour 0, vertices 2 and 3 the right end with
		// the full colour. The fade between them is left to the interpolation across the
		// triangles.
		EXPECT_EQ(Draw.m_lCol, (std::vector<uint32>{0, 0, lColors[i], lColors[i]}));
	}
	// The geometry is left cleared.
	EXPECT_EQ(RC().GetGeometry().m_pV, nullptr);
	m_Env.m_spCon->ExecuteString(CStr("r_showgamma 0"));
	RC().ClearCalls();
	RC().PreEndScene();
	EXPECT_TRUE(RC().m_lCalls.empty());
}

// ---------------------------------------------------------------------------------
// Tables, geometry and the occlusion rectangle
// ---------------------------------------------------------------------------------
TEST_F(CRCCoreTest, PrecachedMarksAndPicmipGroupsOfThePerIDTables)
{
	ASSERT_TRUE(RC().VB_GetVBIDInfo());
	// Marks one vertex buffer as precached by its ID, which is the index into the table.
	// Geometry_ClearPrecached takes the mark back.
	RC().Geometry_SetIDPrecached(7);
	EXPECT_EQ(RC().VB_GetVBIDInfo()[7].m_Fresh, CRC_VBIDINFO_PRECACHED);
	RC().Geometry_ClearPrecached();
	EXPECT_EQ(RC().VB_GetVBIDInfo()[7].m_Fresh, 0);
	// 256 is one past the last ID of the table, so the call has to throw and not write behind it.
	EXPECT_NE(MessageOf([&] { RC().Geometry_SetIDPrecached(256); }), "");

	// Only the held bits of textures in the picmip group are cleared.
	spCTextureContainer_Plain spPlain = new CTextureContainer_Plain;
	spCImage spImage = new CImage;
	spImage->Create(4, 4, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	CTC_TextureProperties Props;
	Props.m_PicMip = 3;
	const int ID = spPlain->GetTextureID(spPlain->AddTexture(spImage, Props, 1, "GROUP3"));
	// The texture was added with picmip group 3, so a call for group 2 must leave its held bit
	// set. The call for group 3 then clears that bit alone.
	RC().Texture_MakeAllDirty(2);
	EXPECT_EQ(RC().Texture_GetTCIDInfo()->m_lEntries[ID], 0xffffffffu);
	RC().Texture_MakeAllDirty(3);
	EXPECT_EQ(RC().Texture_GetTCIDInfo()->m_lEntries[ID], 0xffffffffu & ~uint32(CRC_TCIDINFO_HELD));
	// The next ID belongs to no texture of the group, so its entry is untouched.
	EXPECT_EQ(RC().Texture_GetTCIDInfo()->m_lEntries[ID + 1], 0xffffffffu);
}

TEST_F(CRCCoreTest, GeometryCallsFillTheCurrentBuffer)
{
	CVec3Dfp32 lV[3] = {};
	CPixel32 lCol[3] = {};
	fp32 lFog[3] = {};
	RC().Geometry_VertexArray(lV, 3, 1);
	RC().Geometry_ColorArray(lCol);
	RC().Geometry_FogArray(lFog);
	// This overload takes plain floats with the texture unit second and the number of components
	// per vertex third: unit 1 with one component.
	RC().Geometry_TVertexArray(&lFog[0], 1, 1);
	RC().Geometry_VertexBuffer(12, 0);
	// Choosing a vertex buffer by its ID leaves the arrays set before it in place. Both can
	// therefore be present at once, until one of the calls further down replaces or clears them.
	EXPECT_EQ(RC().GetGeometry().m_pV, lV);
	EXPECT_EQ(RC().GetGeometry().m_nV, 3);
	EXPECT_EQ(RC().GetGeometry().m_pFog, lFog);
	EXPECT_EQ(RC().GetGeometry().m_nTVComp[1], 1);
	EXPECT_EQ(RC().GetGeometryVBID(), 12);
	// The last argument of the vertex-array call was 1 and that of the vertex-buffer call 0. The
	// later call decides.
	EXPECT_EQ(RC().GetGeometryAllUsed(), 0);

	// Normals, specular colours, palette indices and weights, and coordinates of 4 and
	// 3 components are stored as given.
	CVec3Dfp32 lN[3] = {};
	CVec4Dfp32 lTV4[3] = {};
	CVec3Dfp32 lTV3[3] = {};
	uint32 lMI[3] = {};
	fp32 lMW[6] = {};
	RC().Geometry_NormalArray(lN);
	RC().Geometry_SpecularArray(lCol);
	RC().Geometry_MatrixIndexArray(lMI);
	RC().Geometry_MatrixWeightArray(lMW, 2);
	RC().Geometry_TVertexArray(lTV4, 2);
	RC().Geometry_TVertexArray(lTV3, 3);
	const CRC_VertexBuffer& G = RC().GetGeometry();
	EXPECT_EQ(G.m_pN, lN);
	EXPECT_EQ(G.m_pSpec, lCol);
	EXPECT_EQ(G.m_pMI, lMI);
	EXPECT_EQ(G.m_pMW, lMW);
	EXPECT_EQ(G.m_nMWComp, 2);
	// The vector overloads store the address of the first float and derive the component count
	// from the vector type: 4 here and 3 below.
	EXPECT_EQ(G.m_pTV[2], &lTV4[0].k[0]);
	EXPECT_EQ(G.m_nTVComp[2], 4);
	EXPECT_EQ(G.m_pTV[3], &lTV3[0].k[0]);
	EXPECT_EQ(G.m_nTVComp[3], 3);
	// These overloads check the unit themselves too; 4 and -1 lie just outside the range on either
	// side.
	EXPECT_NE(RaisedAt([&] { RC().Geometry_TVertexArray(lTV4, 4); }).first, "");
	EXPECT_NE(RaisedAt([&] { RC().Geometry_TVertexArray(lTV3, -1); }).first, "");

	// Counts kept in narrower fields are taken up to their limit and refused past it,
	// leaving the geometry as it was.
	RC().Geometry_VertexArray(lV, 65535, 1);
	// lV holds three vertices. The larger count is fine here because it is stored and nothing is
	// drawn from it.
	EXPECT_EQ(RC().GetGeometry().m_nV, 65535);
	RC().Geometry_MatrixWeightArray(lMW, 0);
	EXPECT_EQ(RC().GetGeometry().m_nMWComp, 0);
	RC().Geometry_MatrixWeightArray(lMW, 65535);
	EXPECT_EQ(RC().GetGeometry().m_nMWComp, 65535);
	RC().Geometry_TVertexArray(&lFog[0], 1, 255);
	EXPECT_EQ(RC().GetGeometry().m_nTVComp[1], 255);
	// Each value is one step outside its range. Cut down to 16 or 8 bits, 65536 and 256 would turn
	// into 0 and -1 into 65535, so the check has to come before the value is stored.
	const std::pair<std::string, std::string> lRefusals[] = {
		RaisedAt([&] { RC().Geometry_VertexArray(lV, 65536, 1); }),
		RaisedAt([&] { RC().Geometry_VertexArray(lV, -1, 1); }),
		RaisedAt([&] { RC().Geometry_MatrixWeightArray(lMW, 65536); }),
		RaisedAt([&] { RC().Geometry_TVertexArray(&lFog[0], 1, 256); }),
	};
	EXPECT_EQ(lRefusals[0], std::make_pair(std::string("65536 vertices do not fit the geometry's 16-bit vertex count "
												  "(at most 65535); draw the array in parts."),
							 std::string("Geometry_VertexArray")));
	EXPECT_EQ(lRefusals[1].second, "Geometry_VertexArray");
	EXPECT_EQ(lRefusals[2], std::make_pair(std::string("65536 weights per vertex do not fit the geometry's 16-bit count "
												  "(at most 65535)."),
							 std::string("Geometry_MatrixWeightArray")));
	EXPECT_EQ(lRefusals[3], std::make_pair(std::string("256 components per vertex do not fit the geometry's 8-bit count "
												  "(at most 255)."),
							 std::string("Geometry_TVertexArray")));
	// The counts are still the highest accepted ones from before the four refused calls.
	EXPECT_EQ(RC().GetGeometry().m_nV, 65535);
	EXPECT_EQ(RC().GetGeometry().m_nMWComp, 65535);
	EXPECT_EQ(RC().GetGeometry().m_nTVComp[1], 255);
	// Puts back a count that fits the array before the test goes on.
	RC().Geometry_VertexArray(lV, 3, 1);

	CRC_VertexBuffer VB;
	VB.m_pCol = lCol;
	VB.m_Color = 0x80808080;
	RC().Geometry_VertexBuffer(VB, 1);
	// A whole vertex-buffer block replaces the current one: the buffer ID 12 is dropped, and the
	// vertex pointer is null because the block passed in has none.
	EXPECT_EQ(RC().GetGeometryVBID(), 0);
	EXPECT_EQ(RC().GetGeometry().m_pV, nullptr);
	EXPECT_EQ(uint32(RC().GetGeometry().m_Color), 0x80808080u);
	RC().Geometry_Clear();
	EXPECT_EQ(RC().GetGeometry().m_pCol, nullptr);
	// Clearing sets the colour to 0xffffffff and not to zero, so that geometry without a colour
	// array is drawn unchanged by it.
	EXPECT_EQ(uint32(RC().GetGeometry().m_Color), 0xffffffffu);
	RC().Geometry_VertexBuffer(12, 1);
	RC().Geometry_Clear();
	EXPECT_EQ(RC().GetGeometryVBID(), 0);
}

TEST_F(CRCCoreTest, OcclusionRectangleDrawsTheRectangleAtItsDepth)
{
	// Without the occlusion-query capability the rectangle is refused with an error. Callers have
	// to look at the capability first instead of expecting a count of 0.
	EXPECT_EQ(RaisedAt([&] { RC().OcclusionQuery_Rect(1, CRct(0, 0, 10, 10), 100.0f); }),
		std::make_pair(std::string("Invalid operation."), std::string("OcclusionQuery_Rect")));

	RC().SetCaps(CRC_CAPS_FLAGS_OCCLUSIONQUERY);
	// The answer the recording back end gives for the query. OcclusionQuery_Rect has to return it
	// unchanged.
	RC().m_VisiblePixels = 42;
	m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	RC().Viewport_Set(&m_VP);
	// Taken from the context's viewport, so that the expected corners below follow from the same
	// scales the core works with.
	const fp32 xs = RC().Viewport_Get()->GetXScale(), ys = RC().Viewport_Get()->GetYScale();
	RC().ClearCalls();
	EXPECT_EQ(RC().OcclusionQuery_Rect(9, CRct(-10, -20, 30, 40), 100.0f), 42);

	std::vector<std::string> lNames;
	for (const CRCCall& c : RC().m_lCalls)
		lNames.push_back(c.m_Name);
	// The order matters: attributes still waiting go out before the query begins, the draw lies
	// between begin and end, and the count is read after the end, as a query has no result before
	// that.
	EXPECT_EQ(lNames, (std::vector<std::string>{"Internal_SetAttrib", "OcclusionQuery_Begin", "Render_IndexedTriangles",
						  "OcclusionQuery_End", "OcclusionQuery_GetVisiblePixelCount"}));
	CRC_Attributes Default;
	Default.SetDefault();
	// The block sent first is the caller's, here the defaults, and not the one set up for the
	// rectangle. That one is seen in the recorded draw below.
	EXPECT_EQ(RC().m_lCalls[0].m_Attrib.Compare(Default), 0);
	const CRCCall Draw = RC().Calls("Render_IndexedTriangles")[0];
	// Both triangles start at corner 0 and share the diagonal to corner 2.
	EXPECT_EQ(Draw.m_lIndices, (std::vector<uint16>{0, 1, 2, 0, 2, 3}));
	EXPECT_EQ(Draw.m_Color, 0u);
	EXPECT_EQ(Draw.m_Attrib.m_RasterMode, CRC_RASTERMODE_ALPHABLEND);
	// Depth and colour writes are off, so the rectangle leaves no trace in the picture or the
	// depth buffer. With culling off it counts even if its winding is turned over. The depth
	// compare stays on, so that hidden pixels are not counted.
	EXPECT_EQ(Draw.m_Attrib.m_Flags & (CRC_FLAGS_ZWRITE | CRC_FLAGS_COLORWRITE | CRC_FLAGS_CULL), 0u);
	EXPECT_TRUE(Draw.m_Attrib.m_Flags & CRC_FLAGS_ZCOMPARE);
	// A point at depth z projects to x * (scale * 0.5) / z, so a pixel offset is multiplied by z /
	// (scale * 0.5) to get back to view space. At z = 100 the corner at -10 pixels lies at x = -10
	// * gx.
	const fp32 gx = 100.0f / (xs * 0.5f), gy = 100.0f / (ys * 0.5f);
	ASSERT_EQ(Draw.m_lV.size(), 4u);
	EXPECT_FLOAT_EQ(Draw.m_lV[0].x, -10 * gx);
	EXPECT_FLOAT_EQ(Draw.m_lV[0].y, -20 * gy);
	EXPECT_FLOAT_EQ(Draw.m_lV[2].x, 30 * gx);
	EXPECT_FLOAT_EQ(Draw.m_lV[2].y, 40 * gy);
	EXPECT_EQ(Draw.m_lV[3].z, 100.0f);
	// The attributes are back as they were.
	EXPECT_EQ(RC().GetAttrib().m_RasterMode, 0);
	// The underflow shows that the rectangle popped the attribute level it had pushed.
	EXPECT_EQ(MessageOf([&] { RC().Attrib_Pop(); }), "Attribute stack underflow.");
}

// The two drawings of the core hand their whole vertex arrays over: all-used is set.
TEST(RCCoreFrame, TheCoresOwnDrawingsUseEveryVertex)
{
	// Notes the all-used mark at the moment of each draw. Reading it after the call would be too
	// late, as the core clears its geometry when the drawing is done.
	class CAllUsedRC : public CRecordingRC
	{
	public:
		std::vector<int> m_lAllUsed;
		void Render_IndexedTriangles(uint16* _pIndices, int _nTriangles) override
		{
			m_lAllUsed.push_back(GetGeometryAllUsed());
			CRecordingRC::Render_IndexedTriangles(_pIndices, _nTriangles);
		}
	};
	CRenderEnv Env;
	TPtr<CAllUsedRC> spRC = new CAllUsedRC;
	spRC->Create(nullptr, nullptr);
	CRC_Viewport VP;
	spRC->BeginScene(&VP);
	spRC->SetCaps(CRC_CAPS_FLAGS_OCCLUSIONQUERY);
	spRC->OcclusionQuery_Rect(1, CRct(0, 0, 10, 10), 50.0f);
	// One draw for the rectangle, and further down one for each of the four strips of the gamma
	// pattern.
	EXPECT_EQ(spRC->m_lAllUsed, std::vector<int>({1}));
	spRC->m_lAllUsed.clear();
	Env.m_spCon->ExecuteString(CStr("r_showgamma 1"));
	spRC->PreEndScene();
	EXPECT_EQ(spRC->m_lAllUsed, std::vector<int>({1, 1, 1, 1}));
}

TEST(RCCoreFailures, DrawsThatThrowLeaveTheAttributesAndNoArrayOfTheCallBehind)
{
	// A back end whose draw fails.
	class CFailingDrawRC : public CRecordingRC
	{
	public:
		// Throws in the middle of the core's own drawing, after attributes and geometry have been
		// set up, which is the point where the clean-up has to work.
		void Render_IndexedTriangles(uint16*, int) override { ThrowError_static("Render_IndexedTriangles", "Device lost."); }
	};
	CRenderEnv Env;
	TPtr<CFailingDrawRC> spRC = new CFailingDrawRC;
	spRC->Create(nullptr, nullptr);
	CRC_Viewport VP;
	spRC->BeginScene(&VP);
	spRC->SetCaps(CRC_CAPS_FLAGS_OCCLUSIONQUERY);
	// A mode other than the default, so that finding it again after the failure proves a proper
	// pop and not a reset to the defaults.
	spRC->Attrib_RasterMode(CRC_RASTERMODE_ADD);
	EXPECT_EQ(MessageOf([&] { spRC->OcclusionQuery_Rect(3, CRct(0, 0, 10, 10), 50.0f); }), "Device lost.");
	EXPECT_EQ(spRC->GetAttrib().m_RasterMode, CRC_RASTERMODE_ADD);
	EXPECT_EQ(spRC->GetGeometry().m_pV, nullptr) << "the corners lived on the call's stack";
	// The pushed level was popped once although the draw threw, so the stack is at its bottom
	// again. A level left behind would make this pop succeed.
	EXPECT_EQ(MessageOf([&] { spRC->Attrib_Pop(); }), "Attribute stack underflow.");

	// The gamma strips' arrays are forgotten likewise.
	Env.m_spCon->ExecuteString(CStr("r_showgamma 1"));
	EXPECT_EQ(MessageOf([&] { spRC->PreEndScene(); }), "Device lost.");
	EXPECT_EQ(spRC->GetGeometry().m_pV, nullptr);
	// The strips have a colour array as well as vertices, so both pointers must be null: a later
	// draw would otherwise read from arrays that are gone.
	EXPECT_EQ(spRC->GetGeometry().m_pCol, nullptr);
}
