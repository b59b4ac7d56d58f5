// User portals (state messages, users, close distance, the portal value handed to the
// view's portal states), portals (keys, the target search, rectangle, transform and
// colour, the flipped frame, saved points), the mirror and the level-of-detail band.
#include "SystemObjectsSupport.h"

#include "XRModel.h"

using namespace NSysTest;

namespace
{
// A view clip that records the portal states it is told.
class CStateRecorder : public CXR_ViewClipInterface
{
public:
	struct CState
	{
		int m_iView, m_Kind, m_State;
	};
	// Grows with each call until a test clears it, so tests clear it before a render whose states
	// they count.
	std::vector<CState> m_lStates;
	void View_SetState(int _iView, int _Kind, int _State) override { m_lStates.push_back(CState{_iView, _Kind, _State}); }
	void View_Init_2(int, CXR_Engine*, CRenderContext*, const CVec3Dfp32*, int, const CMat4Dfp32&, const CMat4Dfp32&) override {}
	void View_Init(int, CXR_Engine*, CRenderContext*, CXR_ViewClipInterface*, const CMat4Dfp32&, const CMat4Dfp32&) override {}
	void View_SetCurrent(int, CXR_SceneGraphInstance*) override {}
	// The clip queries all answer true and leave the clip volume and render info as they were;
	// only View_SetState has an effect.
	bool View_GetClip_Sphere(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo*) override { return true; }
	bool View_GetClip_Box(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo*) override
	{
		return true;
	}
	bool View_GetClip_Sphere_SceneGraph(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo*, int) override
	{
		return true;
	}
	bool View_GetClip_Box_SceneGraph(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo*,
		int) override
	{
		return true;
	}
};

// Replaces the engine's view clip with a recorder, so that a test can read which portal states a
// render passed on. Send plays the part of another object, and CameraAt sets the distance from
// which the next render looks.
class SysPortal : public CSystemWorld
{
public:
	CStateRecorder m_States;
	void SetUp() override
	{
		// The base class sets up the world first; only then is the recorder put into the view
		// context.
		CSystemWorld::SetUp();
		m_Engine.m_VC.m_pViewClip = &m_States;
	}
	mint Send(int _iObj, int _Msg, int _Param0, int _iSender)
	{
		// The sender is narrowed to 16 bits and the second parameter is 0. The result is the
		// receiver's answer.
		return S()->Message_SendToObject(CWObject_Message(_Msg, _Param0, 0, int16(_iSender)), _iObj);
	}
	// Replaces only the translation row; the camera's orientation stays as it was.
	void CameraAt(const CVec3Dfp32& _Pos) { m_Engine.m_VC.m_Camera.SetRow(3, _Pos); }
};

// Compares the three axis rows and the translation row, but not the fourth column. Taking the
// array by reference makes the compiler insist on exactly four rows.
void ExpectRows(const CMat4Dfp32& _M, const CVec3Dfp32 (&_lRows)[4])
{
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(_M.k[r][c], _lRows[r].k[c], 1e-4f) << r << "," << c;
}
} // namespace

// ---------------------------------------------------------------------------------
// User portal
// ---------------------------------------------------------------------------------
TEST_F(SysPortal, UserPortalStateWithoutUsers)
{
	const int iPortal = Spawn("Func_UserPortal", {{"USERPORTAL", "7"}});
	CWObject* pPortal = Obj(iPortal);
	// The portal keeps its number in m_iAnim0, its close distance in m_iAnim1 and its state in
	// m_iAnim2. Without keys the distance is the largest 16-bit value and the portal is open.
	EXPECT_EQ(pPortal->m_iAnim0, 7);
	EXPECT_EQ(pPortal->m_iAnim1, 0x7FFF);
	EXPECT_EQ(pPortal->m_iAnim2, 1);
	EXPECT_EQ(pPortal->m_ClientFlags & (CWO_CLIENTFLAGS_NOREFRESH | CWO_CLIENTFLAGS_VIEWCLIPLIST),
		uint32(CWO_CLIENTFLAGS_NOREFRESH | CWO_CLIENTFLAGS_VIEWCLIPLIST));
	const struct
	{
		// Only the lowest bit of the parameter counts: 2 and 4 close the portal, 3 and -1 open it.
		// No users are registered, so any sender may set the state.
		int m_Msg, m_Param0, m_State;
	} lSteps[] = {{OBJMSG_IMPULSE, 2, 0}, {OBJMSG_IMPULSE, 3, 1}, {OBJMSG_USERPORTAL_SETSTATE, 4, 0},
		{OBJMSG_USERPORTAL_SETSTATE, -1, 1}};
	for (const auto& Step : lSteps)
	{
		// Cleared before each message, so each one has to mark the animation state as changed by
		// itself.
		pPortal->m_DirtyMask = 0;
		EXPECT_EQ(Send(iPortal, Step.m_Msg, Step.m_Param0, 20), 1);
		EXPECT_EQ(pPortal->m_iAnim2, Step.m_State) << Step.m_Param0;
		EXPECT_NE(pPortal->m_DirtyMask & CWO_DIRTYMASK_ANIM, 0u);
	}
	EXPECT_EQ(Obj(Spawn("Func_UserPortal", {{"PORTALSTATE", "0"}}))->m_iAnim2, 0);
}

TEST_F(SysPortal, UserPortalOpenWhileAnyUserHoldsIt)
{
	const int iPortal = Spawn("Func_UserPortal", {{"USERPORTAL", "3"}});
	// Once users are registered, the state is the OR of their values, and messages from other
	// senders no longer change it.
	CWObject_Func_UserPortal* pPortal = As<CWObject_Func_UserPortal>(iPortal);
	const struct
	{
		// After the second step user 30 holds 1 and user 31 holds 0, so the portal is open. When
		// 30 sends 0 it closes, and the 1 from sender 40 does not reopen it because 40 is not a
		// user.
		int m_Msg, m_Param0, m_iSender, m_State;
	} lSteps[] = {
		{OBJMSG_USERPORTAL_ADDUSER, 1, 30, 1},
		{OBJMSG_USERPORTAL_ADDUSER, 0, 31, 1},
		{OBJMSG_IMPULSE, 0, 30, 0},  // the first lets go
		{OBJMSG_IMPULSE, 1, 40, 0},  // not a user: only the OR again
		{OBJMSG_IMPULSE, 1, 31, 1},
		{OBJMSG_IMPULSE, 0, 40, 1},
		{OBJMSG_USERPORTAL_ADDUSER, 0, 32, 1},
		{OBJMSG_USERPORTAL_ADDUSER, 0, 33, 1},
		{OBJMSG_USERPORTAL_ADDUSER, 1, 34, 1}, // a fifth: not kept
		{OBJMSG_IMPULSE, 0, 31, 0},
		{OBJMSG_USERPORTAL_ADDUSER, 1, 34, 0},
	};
	int iStep = 0;
	for (const auto& Step : lSteps)
	{
		// The answer is 1 even when the sender is not a user or the list is full, so it does not
		// tell whether the message had an effect.
		EXPECT_EQ(Send(iPortal, Step.m_Msg, Step.m_Param0, Step.m_iSender), 1);
		EXPECT_EQ(pPortal->m_iAnim2, Step.m_State) << iStep;
		iStep++;
	}
	// Four entries is the limit. Sender 34 was turned away twice, so the last entry is still 33.
	EXPECT_EQ(pPortal->m_nUsers, 4);
	EXPECT_EQ(pPortal->m_liUsers[3], 33);
}

TEST_F(SysPortal, UserPortalValueReachesTheView)
{
	const int iPortal = Spawn("Func_UserPortal", {{"ORIGIN", "0 0 0"}, {"USERPORTAL", "7"}, {"PORTALCLOSEDISTANCE", "500.9"}});
	// The fraction is cut off, not rounded: 500.9 becomes 500.
	EXPECT_EQ(Obj(iPortal)->m_iAnim1, 500);
	CWObject_Client* pCopy = Copy(iPortal);
	ASSERT_TRUE(pCopy);
	// The depth comes back below as the view index, which shows that the state goes to the view
	// being drawn.
	m_Engine.m_VCDepth = 2;
	const struct
	{
		// The limit itself still counts as open. The distance is not cut to a whole number first,
		// or 500.5 would pass as 500.
		fp32 m_Distance;
		int m_State;
	} lCases[] = {{0.0f, 1}, {500.0f, 1}, {500.5f, 0}, {2000.0f, 0}};
	for (const auto& Case : lCases)
	{
		// The portal lies at the origin, so the y coordinate alone is the distance.
		CameraAt(CVec3Dfp32(0, Case.m_Distance, 0));
		m_States.m_lStates.clear();
		Render(pCopy);
		ASSERT_EQ(m_States.m_lStates.size(), 1u);
		EXPECT_EQ(m_States.m_lStates[0].m_iView, 2);
		EXPECT_EQ(m_States.m_lStates[0].m_Kind, 0);
		// The number is in the low 16 bits and the state above them: open gives 7 + 65536 = 65543,
		// closed gives 7.
		EXPECT_EQ(m_States.m_lStates[0].m_State, 7 + Case.m_State * 65536) << Case.m_Distance;
	}
	// Closed by message: closed at any distance.
	Send(iPortal, OBJMSG_IMPULSE, 0, -1);
	pCopy = Copy(iPortal);
	CameraAt(CVec3Dfp32(0, 0, 0));
	m_States.m_lStates.clear();
	Render(pCopy);
	ASSERT_EQ(m_States.m_lStates.size(), 1u);
	EXPECT_EQ(m_States.m_lStates[0].m_State, 7);

	// No portal number, or a view without a view clip: nothing.
	m_States.m_lStates.clear();
	Render(Copy(Spawn("Func_UserPortal", {{"USERPORTAL", "0"}})));
	// The render must cope with a missing view clip. The recorder is cut off here, so what the
	// list could still show comes from the portal with number 0.
	m_Engine.m_VC.m_pViewClip = nullptr;
	Render(pCopy);
	EXPECT_TRUE(m_States.m_lStates.empty());
	// A close distance beyond the field's range never closes.
	EXPECT_EQ(Obj(Spawn("Func_UserPortal", {{"PORTALCLOSEDISTANCE", "100000"}}))->m_iAnim1, 0x7FFF);
}

// ---------------------------------------------------------------------------------
// Portal
// ---------------------------------------------------------------------------------
TEST_F(SysPortal, PortalKeys)
{
	const struct
	{
		// Fractions are cut off, so 48.9 gives 48 and 10.5 gives 10. The colour and surface keys
		// leave size and flip alone.
		CKeyList m_lKeys;
		int m_w, m_h, m_Flip;
	} lCases[] = {
		{{}, 48, 64, 0},
		{{{"PORTAL_WIDTH", "48.9"}}, 48, 64, 0},
		{{{"PORTAL_HEIGHT", "10.5"}, {"PORTAL_FLIP", "1"}, {"PORTAL_COLOR", "0xFF"}, {"PORTAL_SURFACE", "x"}}, 48, 10, 1},
	};
	for (const auto& Case : lCases)
	{
		CWObject* pPortal = Obj(Spawn("Func_Portal", Case.m_lKeys));
		EXPECT_EQ(pPortal->m_iAnim0, Case.m_w);
		EXPECT_EQ(pPortal->m_iAnim1, Case.m_h);
		// The target index stays 0 until a search finds the named object.
		EXPECT_EQ(pPortal->m_iAnim2, 0);
		EXPECT_EQ(pPortal->m_Data[0], Case.m_Flip);
	}
}

TEST_F(SysPortal, PortalFindsItsTargetAndRenders)
{
	// The target's class joins the map before the client closes it to new names.
	S()->GetMapData()->GetResourceIndex_Class("Model");
	const int iPortal = Spawn("Func_Portal", {{"ORIGIN", "10 0 0"}, {"TARGET", "view"}});
	CWObject* pPortal = Obj(iPortal);
	// Looks every tick until the target exists.
	for (int i = 0; i < 3; i++)
		S()->Simulate();
	EXPECT_EQ(pPortal->m_iAnim2, 0);
	// The flag must stay clear while there is no target, since the search runs from the refresh.
	EXPECT_EQ(pPortal->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	EXPECT_TRUE(Render(Copy(iPortal)).empty());
	EXPECT_TRUE(m_Engine.m_lPortals.empty());

	const int iTarget = Spawn("Model", {{"ORIGIN", "0 100 0"}, {"TARGETNAME", "view"}});
	S()->Simulate();
	EXPECT_EQ(pPortal->m_iAnim2, iTarget);
	// The tick before found the target; after this further one the refreshes have stopped.
	S()->Simulate();
	EXPECT_NE(pPortal->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);

	// The client needs the target as well, because the portal's transform is built from its
	// placement.
	ASSERT_TRUE(Copy(iTarget));
	CWObject_Client* pCopy = Copy(iPortal);
	EXPECT_EQ(pCopy->m_iAnim2, iTarget);
	Render(pCopy);
	ASSERT_EQ(m_Engine.m_lPortals.size(), 1u);
	const NTestSupport::CTestEngine::CPortalCall& Call = m_Engine.m_lPortals[0];
	EXPECT_STREQ(Call.m_Kind, "portal");
	EXPECT_EQ(Call.m_Color, 0x003F3F6Fu);
	// Width and height are half extents: around y = 0 and z = 0 the corners lie at 48 and 64 to
	// either side, with x fixed at the portal's 10. The order runs around the rectangle and is
	// compared too.
	const std::vector<CVec3Dfp32> lCorners = {CVec3Dfp32(10, 48, 64), CVec3Dfp32(10, 48, -64), CVec3Dfp32(10, -48, -64),
		CVec3Dfp32(10, -48, 64)};
	EXPECT_EQ(Call.m_lV, lCorners);
	// inverse(portal) x target: a point 1 in front of the portal lands 1 in front of
	// the target.
	ExpectRows(Call.m_Transform, {CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), CVec3Dfp32(0, 0, 1), CVec3Dfp32(-10, 100, 0)});
}

TEST_F(SysPortal, FlippedPortalTransform)
{
	// A turned target: rows (0, 1, 0), (-1, 0, 0), (0, 0, 1) at (0, 100, 0).
	CMat4Dfp32 Portal = NServerTest::At(10, 0, 0), Target = NServerTest::At(0, 100, 0);
	Target.SetRow(0, CVec3Dfp32(0, 1, 0));
	Target.SetRow(1, CVec3Dfp32(-1, 0, 0));
	// The portal's inverse moves by (-10, 0, 0). Through the turned target that becomes -10 * (0,
	// 1, 0), and adding the target's position gives (0, 90, 0). In the flipped case below the
	// position is not added, which leaves (0, -10, 0).
	ExpectRows(CWObject_Func_Portal::PortalTransform(Portal, Target, false),
		{CVec3Dfp32(0, 1, 0), CVec3Dfp32(-1, 0, 0), CVec3Dfp32(0, 0, 1), CVec3Dfp32(0, 90, 0)});
	// Flipped: each axis row with its x negated, no translation of its own.
	ExpectRows(CWObject_Func_Portal::PortalTransform(Portal, Target, true),
		{CVec3Dfp32(0, 1, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 0, 1), CVec3Dfp32(0, -10, 0)});
}

TEST_F(SysPortal, PortalPointsRoundTrip)
{
	CWObject_Func_Portal* pPortal = As<CWObject_Func_Portal>(Spawn("Func_Portal"));
	pPortal->m_lPoints.Add(CVec3Dfp32(1, 2, 3));
	pPortal->m_lPoints.Add(CVec3Dfp32(-4, 0.5f, 6));
	const std::vector<uint8> lBytes = NTestSupport::WrittenBytes([&](CCFile* _pF) { pPortal->OnSave(_pF, S()->GetMapData()); });
	// The count (int16) and three little-endian floats per point close the form.
	const uint8 lTail[] = {2, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0xC0, 0, 0, 0, 0x3F, 0, 0,
		0xC0, 0x40};
	// Has to stop the test here, because a shorter buffer would make the comparison start before
	// its beginning.
	ASSERT_GE(lBytes.size(), sizeof(lTail));
	// Only the last 26 bytes are compared: 2 for the count and 12 for each of the two points.
	EXPECT_TRUE(std::equal(lTail, lTail + sizeof(lTail), lBytes.end() - std::ptrdiff_t(sizeof(lTail))));
	TPtr<CWObject_Func_Portal> spLoaded = new CWObject_Func_Portal;
	ReadBytes(lBytes, [&](CCFile* _pF) { spLoaded->OnLoad(_pF, S()->GetMapData()); });
	ASSERT_EQ(spLoaded->m_lPoints.Len(), 2);
	EXPECT_EQ(spLoaded->m_lPoints[1], CVec3Dfp32(-4, 0.5f, 6));
	// Tries each length short of the full one, the empty file included; the full length is left
	// out because it loads. Each try gets a new object, so nothing is carried over from a failed
	// load.
	for (size_t n = 0; n < lBytes.size(); n++)
	{
		std::vector<uint8> lCut(lBytes.begin(), lBytes.begin() + std::ptrdiff_t(n));
		TPtr<CWObject_Func_Portal> spCut = new CWObject_Func_Portal;
		EXPECT_THROW(ReadBytes(lCut, [&](CCFile* _pF) { spCut->OnLoad(_pF, S()->GetMapData()); }), CCException) << n;
	}
	// A negative count is refused.
	std::vector<uint8> lBad(lBytes.begin(), lBytes.end() - std::ptrdiff_t(sizeof(lTail)));
	lBad.push_back(0xFF);
	lBad.push_back(0xFF);
	TPtr<CWObject_Func_Portal> spBad = new CWObject_Func_Portal;
	EXPECT_THROW(ReadBytes(lBad, [&](CCFile* _pF) { spBad->OnLoad(_pF, S()->GetMapData()); }), CCException);
}

// ---------------------------------------------------------------------------------
// Mirror and level of detail
// ---------------------------------------------------------------------------------
TEST_F(SysPortal, MirrorSquare)
{
	const int iMirror = Spawn("Func_Mirror", {{"ORIGIN", "0 0 50"}});
	CWObject_Client* pCopy = Copy(iMirror);
	ASSERT_TRUE(pCopy);
	Render(pCopy);
	ASSERT_EQ(m_Engine.m_lPortals.size(), 1u);
	EXPECT_STREQ(m_Engine.m_lPortals[0].m_Kind, "mirror");
	EXPECT_EQ(m_Engine.m_lPortals[0].m_Color, 0x3F3F7F6Fu);
	// The square reaches 128 to each side of the object's origin: with z at 50 that gives 178 and
	// -78.
	const std::vector<CVec3Dfp32> lCorners = {CVec3Dfp32(0, 128, 178), CVec3Dfp32(0, 128, -78), CVec3Dfp32(0, -128, -78),
		CVec3Dfp32(0, -128, 178)};
	EXPECT_EQ(m_Engine.m_lPortals[0].m_lV, lCorners);
}

TEST_F(SysPortal, LevelOfDetailBand)
{
	const int iLOD = Spawn("Func_LOD", {{"MODEL", "Box"}, {"MINDISTANCE", "100"}, {"MAXDISTANCE", "1000"}});
	// The distances are stored squared: 100 becomes 10000 and 1000 becomes 1000000. Without a
	// MAXDISTANCE key the limit is 0x40000000, the square of 32768.
	EXPECT_EQ(Obj(iLOD)->m_Data[0], 10000);
	EXPECT_EQ(Obj(iLOD)->m_Data[1], 1000000);
	EXPECT_EQ(Obj(Spawn("Func_LOD"))->m_Data[1], 0x40000000);
	CWObject_Client* pCopy = Copy(iLOD);
	ASSERT_TRUE(pCopy);
	const struct
	{
		// Both ends belong to the band. 99 squared is 9801 and too near; 1000.5 squared is
		// 1001000.25 and too far.
		fp32 m_Distance;
		bool m_bDrawn;
	} lCases[] = {{0.0f, false}, {99.0f, false}, {100.0f, true}, {500.0f, true}, {1000.0f, true}, {1000.5f, false}};
	for (const auto& Case : lCases)
	{
		CameraAt(CVec3Dfp32(Case.m_Distance, 0, 0));
		EXPECT_EQ(Render(pCopy).size(), Case.m_bDrawn ? 1u : 0u) << Case.m_Distance;
	}
}
