// The area info object: its model key, its physics set-up, the inside tests and the
// messages that carry their results through code-set addresses.
#include "WObjTestSupport.h"
#include "WorldDoubles.h"

#include "WObj_AreaInfo.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace
{
// The world double with a record of the boxes drawn.
class CAreaTestServer : public NWorldTest::CTestWorldServer
{
public:
	std::vector<std::pair<uint32, fp32>> m_lBoxes;
	void Debug_RenderAABB(const CVec3Dfp32&, const CVec3Dfp32&, CPixel32 _Color, fp32 _Duration, bool) override
	{
		m_lBoxes.emplace_back(_Color.m_Pixel, _Duration);
	}
};

class AreaInfo : public NWorldTest::WObjWorld
{
public:
	CAreaTestServer* m_pArea = nullptr;

	void SetUp() override
	{
		NWorldTest::WObjWorld::SetUp();
		m_spServer->m_spMapData = nullptr;
		m_pArea = new CAreaTestServer;
		m_spServer = m_pArea;
		m_spServer->m_spMapData = m_spMapData;
		m_spMapData->m_pWServer = m_spServer;
	}
	// An area whose physics box is the given one.
	CWObject_AreaInfo* New(const CVec3Dfp32& _Min = {0, 0, 0}, const CVec3Dfp32& _Max = {10, 10, 10})
	{
		auto* pArea = dynamic_cast<CWObject_AreaInfo*>(NewObject("AreaInfo"));
		EXPECT_TRUE(pArea);
		pArea->m_PhysAbsBoundBox = CBox3Dfp32(_Min, _Max);
		return pArea;
	}
	static uint8 Ask(CWObject* _pArea, CWObject_Message& _Msg, mint* _pAnswer = nullptr)
	{
		uint8 Result = 0xEE;
		_Msg.m_pParam0 = &Result;
		const mint Answer = _pArea->OnMessage(_Msg);
		if (_pAnswer)
			*_pAnswer = Answer;
		return Result;
	}
};
} // namespace

TEST_F(AreaInfo, InsideTests)
{
	CWObject_AreaInfo* pArea = New();
	struct SCase
	{
		CVec3Dfp32 m_Min, m_Max;
		bool m_bInside;
	};
	const SCase lCases[] = {
		{{5, 5, 5}, {5, 5, 5}, true},
		{{0, 5, 5}, {0, 5, 5}, false},      // a point on the minimum face is outside
		{{10, 5, 5}, {10, 5, 5}, true},     // one on the maximum face inside
		{{5, 5, 0}, {5, 5, 0}, false},
		{{5, 10, 5}, {5, 10, 5}, true},
		{{10.01f, 5, 5}, {10.01f, 5, 5}, false},
		{{-5, -5, -5}, {0, 0, 0}, false},   // a box ending on the minimum
		{{-5, -5, -5}, {0.5f, 0.5f, 0.5f}, true},
		{{10, 10, 10}, {20, 20, 20}, true}, // starting on the maximum
		{{-5, 20, -5}, {20, 30, 20}, false},
	};
	for (const SCase& c : lCases)
	{
		EXPECT_EQ(pArea->IsBoxInside(c.m_Min, c.m_Max), c.m_bInside) << c.m_Min.GetString().Str();
		CWObject_Message Msg(c.m_Min == c.m_Max ? OBJMSG_AREAINFO_ISPOSITIONINSIDE : OBJMSG_AREAINFO_ISBOXINSIDE);
		Msg.m_VecParam0 = c.m_Min;
		Msg.m_VecParam1 = c.m_Max;
		mint Answer = 0;
		EXPECT_EQ(Ask(pArea, Msg, &Answer), c.m_bInside ? 1 : 0) << c.m_Min.GetString().Str();
		EXPECT_EQ(Answer, 1);
	}

	// Objects by their physics box; an index without object writes false.
	CWObject* pIn = NewObject();
	pIn->m_PhysAbsBoundBox = CBox3Dfp32(CVec3Dfp32(1, 1, 1), CVec3Dfp32(2, 2, 2));
	CWObject* pOut = NewObject();
	pOut->m_PhysAbsBoundBox = CBox3Dfp32(CVec3Dfp32(-3, -3, -3), CVec3Dfp32(-2, -2, -2));
	EXPECT_TRUE(pArea->IsObjectInside(pIn));
	EXPECT_FALSE(pArea->IsObjectInside(nullptr));
	for (const auto& [iObj, Expected] : std::vector<std::pair<int, uint8>> {{pIn->m_iObject, 1}, {pOut->m_iObject, 0}, {9999, 0}, {-1, 0}})
	{
		CWObject_Message Msg(OBJMSG_AREAINFO_ISOBJECTINSIDE, 0, iObj);
		mint Answer = 0;
		EXPECT_EQ(Ask(pArea, Msg, &Answer), Expected) << iObj;
		EXPECT_EQ(Answer, 1);
	}

	// No nearest point.
	CVec3Dfp32 Nearest(1, 2, 3);
	CWObject_Message Near(OBJMSG_AREAINFO_GETNEARESTPOSITION);
	Near.m_pParam0 = &Nearest;
	EXPECT_EQ(pArea->OnMessage(Near), 1);
	EXPECT_EQ(Nearest, CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX));
}

TEST_F(AreaInfo, MessagesWithoutAddressesWriteNothing)
{
	CWObject_AreaInfo* pArea = New();
	for (int iMsg : {OBJMSG_AREAINFO_GETNEARESTPOSITION, OBJMSG_AREAINFO_ISPOSITIONINSIDE, OBJMSG_AREAINFO_ISBOXINSIDE,
			 OBJMSG_AREAINFO_ISOBJECTINSIDE})
	{
		// A scripted message can only give integer parameters: they are never taken as
		// addresses.
		CWObject_Message Msg(iMsg, 0x1000, 0x2000);
		EXPECT_EQ(pArea->OnMessage(Msg), 1) << iMsg;
	}
	CWObject_Message Draw(OBJMSG_AREAINFO_DEBUGRENDER, 0x1000, 0x2000);
	EXPECT_EQ(pArea->OnMessage(Draw), pArea->CWObject::OnMessage(Draw));
	EXPECT_TRUE(m_pArea->m_lBoxes.empty());
}

TEST_F(AreaInfo, DebugDrawing)
{
	CWObject_AreaInfo* pArea = New();
	uint32 Colour = 0;
	fp32 Duration = 2.5f;
	CWObject_Message Msg(OBJMSG_AREAINFO_DEBUGRENDER);
	Msg.m_pParam0 = &Colour;
	Msg.m_pParam1 = &Duration;
	EXPECT_EQ(pArea->OnMessage(Msg), pArea->CWObject::OnMessage(Msg));
	EXPECT_TRUE(m_pArea->m_lBoxes.empty());
	Colour = 0xFFFF0000;
	EXPECT_EQ(pArea->OnMessage(Msg), pArea->CWObject::OnMessage(Msg));
	ASSERT_EQ(m_pArea->m_lBoxes.size(), 1u);
	EXPECT_EQ(m_pArea->m_lBoxes[0].first, 0xFFFF0000u);
	EXPECT_EQ(m_pArea->m_lBoxes[0].second, 2.5f);
}

TEST_F(AreaInfo, ModelKeyAndPhysics)
{
	// No model: no physics.
	CWObject_AreaInfo* pNone = New();
	pNone->OnFinishEvalKeys();
	EXPECT_EQ(pNone->m_PhysState.m_nPrim, 0);

	// A model the map does not have throws from the key evaluation.
	CWObject_AreaInfo* pArea = New();
	const CStr World = m_spMapData->m_WorldName;
	m_spMapData->m_WorldName = "Missing.XW";
	std::string Message;
	const std::string Function = NTestSupport::FunctionOf(
		[&] { pArea->OnEvalKey(NWorldTest::Keys({{"BSPMODELINDEX", "3"}})->GetChild(0)); }, &Message);
	EXPECT_EQ(Function, "class CWObject_AreaInfo::OnEvalKey");
	EXPECT_EQ(Message, "Failed to acquire bsp-model.");
	m_spMapData->m_WorldName = World;

	const int iModel = m_spMapData->GetResourceIndex_BSPModel("$WORLD:1");
	ASSERT_GT(iModel, 0);
	pArea->OnEvalKey(NWorldTest::Keys({{"BSPMODELINDEX", "1"}})->GetChild(0));
	EXPECT_EQ(pArea->m_iBSPModel, iModel);
	pArea->m_iModel[0] = 1; // a model slot in use is replaced by the area's model
	pArea->OnFinishEvalKeys();
	EXPECT_EQ(pArea->m_iModel[0], iModel);
	const CWO_PhysicsState& State = pArea->m_PhysState;
	ASSERT_EQ(State.m_nPrim, 1);
	EXPECT_EQ(State.m_Prim[0].m_PrimType, OBJECT_PRIMTYPE_PHYSMODEL);
	EXPECT_EQ(State.m_Prim[0].m_iPhysModel, iModel);
	EXPECT_EQ(State.m_Prim[0].GetDim(), CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(State.m_Prim[0].GetOffset(), CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(State.m_PhysFlags, 1);
	EXPECT_EQ(State.m_MediumFlags, 0);
	EXPECT_EQ(State.m_ObjectFlags, 0x80);
	EXPECT_EQ(State.m_ObjectIntersectFlags, 0);
	EXPECT_FALSE(m_Log.HasPart("WARNING: Unable to set area info physics state."));

	// A refused physics state is reported to the system log; the object stays.
	CWObject_AreaInfo* pRefused = New();
	pRefused->OnEvalKey(NWorldTest::Keys({{"BSPMODELINDEX", "1"}})->GetChild(0));
	m_spServer->m_bWorldSolid = true;
	pRefused->OnFinishEvalKeys();
	m_spServer->m_bWorldSolid = false;
	EXPECT_TRUE(m_Log.Has("WARNING: Unable to set area info physics state."));
	EXPECT_EQ(pRefused->m_PhysState.m_nPrim, 0);

	// Other keys go to the world object.
	pArea->OnEvalKey(NWorldTest::Keys({{"TARGETNAME", "zone"}})->GetChild(0));
	EXPECT_STREQ(pArea->m_Name, "ZONE");
}
