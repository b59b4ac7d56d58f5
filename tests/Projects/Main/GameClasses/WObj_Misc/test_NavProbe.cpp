// The navigation probe and the floating number: move requests with and without path
// finding, a one-node path walked at 8 units a tick to within 32 units of the
// destination, a portal centre as waypoint, a missing portal that stops the probe, and
// the number's colours, fade, rise and lifetime.
#include "SystemObjectsSupport.h"

#include "WObj_Misc/WObj_Misc.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MXR_VBManager.h"
#include "TestFont.h"
#include "TestRenderContext.h"
#include "XRAnimState.h"

#include <cmath>
#include <map>

using namespace NSysTest;

namespace
{
// A world model whose path finding answers the nodes and portals a test gives it.
class CPathWorldModel : public NWorldTest::CPlainModel, public CWO_ProbePathInterface
{
public:
	std::vector<uint16> m_liNodes;
	std::map<std::pair<int, int>, std::vector<CVec3Dfp32>> m_lPortals;
	int ProbePath_Find(const CVec3Dfp32&, const CVec3Dfp32&, uint16* _piNodes, int _MaxNodes) override
	{
		const int n = std::min(int(m_liNodes.size()), _MaxNodes);
		for (int i = 0; i < n; i++)
			_piNodes[i] = m_liNodes[size_t(i)];
		return n;
	}
	int ProbePath_GetPortal(int _iNode0, int _iNode1, CVec3Dfp32* _pVerts, int _MaxVerts) override
	{
		auto It = m_lPortals.find({_iNode0, _iNode1});
		if (It == m_lPortals.end())
			return 0;
		const int n = std::min(int(It->second.size()), _MaxVerts);
		for (int i = 0; i < n; i++)
			_pVerts[i] = It->second[size_t(i)];
		return n;
	}
};

class NavProbe : public CSystemWorld
{
public:
	TPtr<CPathWorldModel> m_spWorld = new CPathWorldModel;
	void UsePathWorld() { S()->m_iWorldModel = AddModel(m_spWorld); }
	CWObject_NavigationProbe* Probe(const CVec3Dfp32& _Pos)
	{
		return As<CWObject_NavigationProbe>(Spawn("NavigationProbe", {{"ORIGIN", _Pos.GetString().Str()}}));
	}
	static mint MoveTo(CWObject_NavigationProbe* _pProbe, const CVec3Dfp32& _Dest)
	{
		return _pProbe->OnMessage(CWObject_Message(OBJMSG_NAVPROBE_MOVETO, 0, 0, -1, 0, _Dest));
	}
	static CVec3Dfp32 At(CWObject* _pObj) { return _pObj->m_Pos.GetRow(3); }
};
} // namespace

TEST_F(NavProbe, MoveWithoutPathFindingAnswers0AndKeepsThePath)
{
	CWObject_NavigationProbe* pProbe = Probe(CVec3Dfp32(0.0f, 0.0f, 0.0f));
	ASSERT_TRUE(pProbe);
	EXPECT_TRUE(ConsoleHas("(CWObject_NavigationProbe::OnCreate)"));
	EXPECT_EQ(pProbe->m_iModel[0], ModelIndex("NAVPROBE"));
	pProbe->m_liPath.Add(5);
	EXPECT_EQ(MoveTo(pProbe, CVec3Dfp32(100.0f, 0.0f, 0.0f)), 0);
	ASSERT_EQ(pProbe->m_liPath.Len(), 1);
	EXPECT_EQ(pProbe->m_liPath[0], 5);
	EXPECT_TRUE(ConsoleHas("(CWObject_NavigationProbe::OnMessage) No path-interface."));
	// Its refresh walks nothing without path finding: the probe keeps its place.
	pProbe->OnRefresh();
	EXPECT_EQ(pProbe->m_PathPos, 0);
	EXPECT_EQ(pProbe->m_Waypoint, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(At(pProbe), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// Other messages are the model object's.
	EXPECT_EQ(pProbe->OnMessage(CWObject_Message(OBJMSG_MODEL_SETFLAGS, 5)), 1);
	EXPECT_EQ(pProbe->m_Data[3], ~5);
}

TEST_F(NavProbe, OneNodePathReachesTheDestination)
{
	UsePathWorld();
	m_spWorld->m_liNodes = {7};
	CWObject_NavigationProbe* pProbe = Probe(CVec3Dfp32(0.0f, 0.0f, 0.0f));
	const CVec3Dfp32 Dest(100.0f, 0.0f, 0.0f);
	ASSERT_EQ(MoveTo(pProbe, Dest), 1);
	EXPECT_EQ(pProbe->m_PathPos, -1);
	ASSERT_EQ(pProbe->m_liPath.Len(), 1);
	EXPECT_TRUE(ConsoleHas("(CWObject_NavigationProbe::OnMessage) Path 1. 7, "));

	CVec3Dfp32 Last = At(pProbe);
	int nMoving = 0;
	for (int i = 0; i < 40 && pProbe->m_liPath.Len(); i++)
	{
		pProbe->OnRefresh();
		const CVec3Dfp32 Now = At(pProbe);
		EXPECT_NEAR((Now - Last).Length(), 8.0f, 1e-3f) << i;
		Last = Now;
		nMoving++;
	}
	EXPECT_EQ(pProbe->m_liPath.Len(), 0);
	EXPECT_LT((At(pProbe) - Dest).Length(), 32.0f);
	EXPECT_EQ(nMoving, 10);
	// Idle from then on.
	pProbe->OnRefresh();
	EXPECT_EQ(At(pProbe), Last);
}

TEST_F(NavProbe, PortalCentresAreTheWaypoints)
{
	UsePathWorld();
	m_spWorld->m_liNodes = {1, 2};
	m_spWorld->m_lPortals[{1, 2}] = {CVec3Dfp32(60.0f, -10.0f, 0.0f), CVec3Dfp32(60.0f, 10.0f, 0.0f),
		CVec3Dfp32(40.0f, 10.0f, 0.0f), CVec3Dfp32(40.0f, -10.0f, 0.0f)};
	CWObject_NavigationProbe* pProbe = Probe(CVec3Dfp32(0.0f, 0.0f, 0.0f));
	MoveTo(pProbe, CVec3Dfp32(100.0f, 100.0f, 0.0f));
	pProbe->OnRefresh();
	EXPECT_EQ(pProbe->m_Waypoint, CVec3Dfp32(50.0f, 0.0f, 0.0f));
	EXPECT_EQ(pProbe->m_PathPos, 1);
	EXPECT_TRUE(At(pProbe).AlmostEqual(CVec3Dfp32(8.0f, 0.0f, 0.0f), 1e-3f));
}

TEST_F(NavProbe, MissingPortalStopsTheProbe)
{
	UsePathWorld();
	m_spWorld->m_liNodes = {1, 2};
	CWObject_NavigationProbe* pProbe = Probe(CVec3Dfp32(5.0f, 0.0f, 0.0f));
	MoveTo(pProbe, CVec3Dfp32(100.0f, 0.0f, 0.0f));
	pProbe->OnRefresh();
	EXPECT_TRUE(ConsoleHas("(CWObject_NavigationProbe::OnRefresh) No neighbour portal.  0"));
	EXPECT_EQ(pProbe->m_liPath.Len(), 0);
	// The waypoint is the probe's own position: it stands, with a finite velocity.
	EXPECT_EQ(pProbe->m_PhysVelocity, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	const CVec3Dfp32 Stop = At(pProbe);
	EXPECT_TRUE(std::isfinite(Stop.x));
	pProbe->OnRefresh();
	EXPECT_EQ(At(pProbe), Stop);

	// No path at all empties it.
	m_spWorld->m_liNodes.clear();
	pProbe->m_liPath.Add(3);
	EXPECT_EQ(MoveTo(pProbe, CVec3Dfp32(0.0f, 0.0f, 0.0f)), 1);
	EXPECT_EQ(pProbe->m_liPath.Len(), 0);
	EXPECT_TRUE(ConsoleHas("(CWObject_NavigationProbe::OnMessage) No path. "));
}

TEST_F(NavProbe, NumberColourFadeRiseAndLifetime)
{
	EXPECT_EQ(CXR_Model_Number::TextColor(false, 0.0f), 0xFF808080u);
	EXPECT_EQ(CXR_Model_Number::TextColor(true, 0.0f), 0xFFC06060u);
	EXPECT_EQ(CXR_Model_Number::TextColor(true, 2.5f) >> 24, 42u);
	EXPECT_EQ(CXR_Model_Number::TextColor(false, 3.5f) >> 24, 0u);
	EXPECT_EQ(CXR_Model_Number::TextColor(false, -1.0f) >> 24, 255u);
	EXPECT_FLOAT_EQ(CXR_Model_Number::TextRise(2.0f), 12.0f);
	TPtr<CReferenceCount> spModel = MRTC_GetObjectManager()->CreateObject("CXR_Model_Number");
	EXPECT_TRUE(dynamic_cast<CXR_Model_Number*>(spModel.Get()));

	const int iNumber = Spawn("Number", {{"ANIM0", "42"}, {"ANIM1", "1"}});
	CWObject* pNumber = Obj(iNumber);
	ASSERT_TRUE(pNumber);
	EXPECT_EQ(pNumber->m_iModel[0], ModelIndex("number"));
	EXPECT_EQ(pNumber->m_iAnim0, 42);
	SetTick(int(pNumber->m_CreationGameTick) + 100);
	pNumber->OnRefresh();
	EXPECT_EQ(pNumber->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED, 0u);
	SetTick(int(pNumber->m_CreationGameTick) + 101);
	pNumber->OnRefresh();
	EXPECT_TRUE(!Obj(iNumber) || (Obj(iNumber)->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED));
}

namespace
{
// A vertex-buffer manager that keeps the buffers added to it.
class CKeepingVBM : public CXR_VBManager
{
public:
	std::vector<CXR_VertexBuffer*> m_lpAdded;
	void AddVB(CXR_VertexBuffer* _pVB) override
	{
		m_lpAdded.push_back(_pVB);
		CXR_VBManager::AddVB(_pVB);
	}
};
} // namespace

// The number model writes the first animation value in the state's font, in the view's
// plane at the object raised by the rise of its time, coloured by the second value and
// faded by the time; without a font in the render data it draws nothing.
TEST_F(NavProbe, NumberModelWritesItsValueInTheFont)
{
	NTestSupport::CRenderEnv Env;
	NTestSupport::CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	CRC_Viewport VP;
	RC.BeginScene(&VP);
	TPtr<CKeepingVBM> spVBM = new CKeepingVBM;
	spVBM->Create(1 << 20, 256);
	spVBM->Begin(&RC);
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_Model_Number");
	TPtr<CXR_Model_Custom> spModel(dynamic_cast<CXR_Model_Custom*>(spObj.Get()));
	ASSERT_TRUE(spModel);
	spModel->m_pVBM = spVBM;
	spCRC_Font spFont = NTestSupport::MakeTestFont(10);

	CXR_AnimStateRec State;
	State.m_Anim0 = 42;
	State.m_Anim1 = 1;
	State.m_AnimTime0 = 2.0f;
	CMat4Dfp32 WMat, VMat;
	WMat.Unit();
	WMat.SetRow(3, CVec3Dfp32(100.0f, 200.0f, 300.0f));
	VMat.Unit();
	// No render data, or render data that is no font: nothing.
	spModel->Render(&State, WMat, VMat);
	TPtr<CXR_Model_Custom> spOther = new CXR_Model_Custom;
	State.m_pContext = spOther.Get();
	spModel->Render(&State, WMat, VMat);
	EXPECT_TRUE(spVBM->m_lpAdded.empty());

	State.m_pContext = static_cast<CReferenceCount*>(spFont.Get());
	spModel->Render(&State, WMat, VMat);
	ASSERT_EQ(spVBM->m_lpAdded.size(), 1u);
	const CXR_VertexBuffer* pVB = spVBM->m_lpAdded[0];
	ASSERT_EQ(pVB->m_nV, 8); // "42": two characters of four corners
	ASSERT_TRUE(pVB->m_pV && pVB->m_pCol);
	for (int i = 0; i < pVB->m_nV; i++)
	{
		// Raised by 2 x 2 x 3 = 12; the characters are 12 units, two of them.
		EXPECT_FLOAT_EQ(pVB->m_pV[i].z, 312.0f) << i;
		EXPECT_GE(pVB->m_pV[i].x, 100.0f - 0.01f) << i;
		EXPECT_LE(pVB->m_pV[i].x, 124.0f + 0.01f) << i;
		// Red, alpha (3 - 2) x 85.
		EXPECT_EQ(uint32(pVB->m_pCol[i]), 0x55C06060u) << i;
	}
}
