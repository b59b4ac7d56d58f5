// Model bases: the defaults of CXR_Model and the interface query, the sphere and box
// physics primitives with their contact records, the animation-state record's
// identifiers and model-instance sharing, and the test engine's variables.
#include "CollisionTestSupport.h"
#include "ConsoleScope.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XRMediumDesc.h"
#include "XRPhysicsModel.h"

#include <gtest/gtest.h>

#include <string>

using namespace NCollisionTest;
using namespace NTestSupport;

namespace
{
// The least concrete model: records what Create was given.
class CPlainModel : public CXR_Model
{
public:
	std::string m_Param = "(none)";
	using CXR_Model::Create;
	void Create(const char* _pParam) override { m_Param = _pParam ? _pParam : "(null)"; }
	void OnRender(CXR_Engine*, CRenderContext*, CXR_VBManager*, CXR_ViewClipInterface*, TPtr<CXR_WorldLightState>,
		CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&, int) override
	{
	}
};

class CCountedInstance : public CXR_ModelInstance
{
public:
	TPtr<CXR_ModelInstance> Duplicate() const override { return TPtr<CXR_ModelInstance>(new CCountedInstance); }
	void CopyFrom(const CXR_ModelInstance&) override {}
};

CMat4Dfp32 At(fp32 _x, fp32 _y, fp32 _z)
{
	CMat4Dfp32 M;
	M.Unit();
	M.SetRow(3, CVec3Dfp32(_x, _y, _z));
	return M;
}
} // namespace

TEST(Model, BaseDefaultsAndInterfaceKinds)
{
	TPtr<CPlainModel> spModel(new CPlainModel);
	EXPECT_EQ(spModel->MathAccel(), GetMathAccel());
	spModel->Create("size=4", 1, 2); // the three-argument form passes the text on
	EXPECT_EQ(spModel->m_Param, "size=4");
	spModel->CXR_Model::Create(nullptr, 0, 0);
	EXPECT_EQ(spModel->m_Param, "(null)");

	fp32 lValues[2] = {7.0f, 7.0f};
	EXPECT_EQ(spModel->GetModelValue(nullptr), 0);
	EXPECT_EQ(spModel->GetParam(1), 0);
	EXPECT_EQ(spModel->GetParamfv(1, lValues), 0);
	EXPECT_EQ(lValues[0], 7.0f);
	EXPECT_EQ(spModel->GetSkeleton(), nullptr);
	EXPECT_EQ(spModel->GetBound_Sphere(), 0.0f);
	CBox3Dfp32 Box;
	Box.m_Min = CVec3Dfp32(5, 5, 5);
	Box.m_Max = CVec3Dfp32(6, 6, 6);
	spModel->GetBound_Box(Box);
	ExpectVec(Box.m_Min, 0, 0, 0);
	ExpectVec(Box.m_Max, 0, 0, 0);
	EXPECT_EQ(spModel->CreateModelInstance().Get(), nullptr);
	EXPECT_FALSE(spModel->GetReservedFlag());

	// A plain model answers no kind; a physics model answers kind 3 with itself, and
	// 0, 4 and 8 give null for every model.
	TPtr<CXR_PhysicsModel_Sphere> spSphere(new CXR_PhysicsModel_Sphere);
	for (int Kind = 0; Kind <= 8; Kind++)
		EXPECT_EQ(spModel->GetInterfaceByKind(Kind), nullptr) << Kind;
	for (int Kind : {0, 1, 2, 4, 5, 6, 7, 8, -1})
		EXPECT_EQ(spSphere->GetInterfaceByKind(Kind), nullptr) << Kind;
	EXPECT_EQ(spSphere->GetInterfaceByKind(XR_INTERFACE_PHYSICS), static_cast<CXR_PhysicsModel*>(spSphere.Get()));
	EXPECT_EQ(spSphere->Phys_GetCombinedMediumFlags(CBox3Dfp32()), 0x300);

	// The path interface's base refuses.
	class CNoPath : public CXR_PathInterface
	{
	} NoPath;
	std::string Message;
	EXPECT_NE(FunctionOf([&] { NoPath.Path_GetNeighbourPortal(0, 0); }, &Message).find("Path_GetNeighbourPortal"),
		std::string::npos);
	EXPECT_EQ(Message, "Should definitely not be running this code.)");
}

TEST(Model, SphereContactsBoundsAndMediums)
{
	CConsoleScope Console;
	CXR_PhysicsModel_Sphere Sphere;
	Sphere.SetRadius(2.0f);
	Sphere.Phys_Init(At(10, 0, 0), nullptr, nullptr);

	// Touching exactly (d = r + R) is no contact; without a record only the answer.
	CCollisionInfo Info;
	EXPECT_FALSE(Sphere.Phys_IntersectSphere(At(0, 0, 0), CVec3Dfp32(13, 0, 0), 1.0f, 0, &Info));
	EXPECT_FALSE(Info.m_bIsValid);
	EXPECT_TRUE(Sphere.Phys_IntersectSphere(At(0, 0, 0), CVec3Dfp32(12.5f, 0, 0), 1.0f, 0, nullptr));

	Info.m_Velocity = CVec3Dfp32(1, 1, 1);
	ASSERT_TRUE(Sphere.Phys_IntersectSphere(At(0, 0, 0), CVec3Dfp32(12.5f, 0, 0), 1.0f, 0, &Info));
	EXPECT_TRUE(Info.m_bIsValid);
	EXPECT_FLOAT_EQ(Info.m_Distance, -0.5f); // centres 2.5 apart, radii 3
	ExpectVec(Info.m_Plane.n, 1, 0, 0);
	EXPECT_FLOAT_EQ(Info.m_Plane.d, -2.0f);
	ExpectVec(Info.m_Pos, 2, 0, 0);       // relative to the sphere's centre
	ExpectVec(Info.m_LocalPos, 12, 0, 0); // through the placement
	ExpectVec(Info.m_Velocity, 0, 0, 0);

	// Concentric spheres still give a finite plane.
	CCollisionInfo Same;
	ASSERT_TRUE(Sphere.Phys_IntersectSphere(At(0, 0, 0), CVec3Dfp32(10, 0, 0), 1.0f, 0, &Same));
	EXPECT_FLOAT_EQ(Same.m_Plane.n.LengthSqr(), 1.0f);

	// Bounds from the given matrix, the box 0.0001 larger than the radius.
	CVec3Dfp32 c;
	fp32 r = 0;
	Sphere.Phys_GetBound_Sphere(At(1, 2, 3), c, r);
	ExpectVec(c, 1, 2, 3);
	EXPECT_EQ(r, 2.0f);
	CBox3Dfp32 Bound;
	Sphere.Phys_GetBound_Box(At(1, 2, 3), Bound);
	ExpectVec(Bound.m_Min, 1 - 2.0001f, 2 - 2.0001f, 3 - 2.0001f);
	ExpectVec(Bound.m_Max, 1 + 2.0001f, 2 + 2.0001f, 3 + 2.0001f);

	// Air at every point, also through the list forms.
	const CVec3Dfp32 lP[2] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(10, 0, 0)};
	CXR_MediumDesc lMedium[2];
	int lFlags[2] = {0, 0};
	Sphere.Phys_GetMedium(lP, 2, lMedium);
	Sphere.Phys_GetMedium(lP, 2, lFlags);
	for (int i = 0; i < 2; i++)
	{
		EXPECT_EQ(lMedium[i].m_MediumFlags, 0x8300);
		EXPECT_EQ(lFlags[i], 0x300);
	}

	// The line test is not supported and leaves the record alone.
	CCollisionInfo Line;
	Line.m_Time = 0.25f;
	EXPECT_FALSE(Sphere.Phys_IntersectLine(CVec3Dfp32(0, 0, 0), CVec3Dfp32(20, 0, 0), 0, &Line));
	EXPECT_EQ(Line.m_Time, 0.25f);
	EXPECT_TRUE(Console.Has("\xA7" "cf80WARNING: (CXR_PhysicsModel_Sphere::Phys_IntersectLine) Function not implemented."));

	// Against a box: overlap of the end box only, and no contact data.
	CCollisionInfo BoxInfo;
	BoxInfo.m_bIsValid = 1;
	const CPhysOBB Near = Box(CVec3Dfp32(12.5f, 0, 0), CVec3Dfp32(1, 1, 1));
	const CPhysOBB Far = Box(CVec3Dfp32(13.5f, 0, 0), CVec3Dfp32(0.4f, 1, 1));
	EXPECT_TRUE(Sphere.Phys_IntersectBox(Far, Near, 0, &BoxInfo));
	EXPECT_FALSE(BoxInfo.m_bIsValid);
	EXPECT_FALSE(Sphere.Phys_IntersectBox(Near, Far, 0, nullptr));
}

TEST(Model, BoxLineAndBoxTests)
{
	CXR_PhysicsModel_Box Model;
	Model.SetDimensions(CVec3Dfp32(1, 2, 3));
	// Turned 90 degrees about z at (0, 10, 0): r0 = (0, 1, 0), r1 = (-1, 0, 0).
	Model.Phys_Init(TurnZ(1.57079633f, CVec3Dfp32(0, 10, 0)), nullptr, nullptr);
	ExpectVec(Model.m_Box.m_C, 0, 10, 0);

	CCollisionInfo Info;
	ASSERT_TRUE(Model.Phys_IntersectLine(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 20, 0), 0, &Info));
	EXPECT_TRUE(Info.m_bIsValid);
	ExpectVec(Info.m_LocalPos, -1, 0, 0, 1e-4f);
	ExpectVec(Info.m_Pos, 0, 9, 0, 1e-4f);
	EXPECT_NEAR(Info.m_Distance, 9.0f, 1e-4f);
	EXPECT_NEAR(Info.m_Time, 0.45f, 1e-5f);
	ExpectVec(Info.m_Plane.n, 0, -1, 0, 1e-5f);
	EXPECT_NEAR(Info.m_Plane.d, 9.0f, 1e-4f);
	EXPECT_EQ(Info.m_pSurface, nullptr);

	// A miss, and a start inside: true with an invalid record.
	CCollisionInfo Miss, Inside;
	Miss.m_bIsValid = 1;
	EXPECT_FALSE(Model.Phys_IntersectLine(CVec3Dfp32(5, 0, 0), CVec3Dfp32(5, 20, 0), 0, &Miss));
	EXPECT_FALSE(Miss.m_bIsValid);
	EXPECT_TRUE(Model.Phys_IntersectLine(CVec3Dfp32(0.5f, 10, 0), CVec3Dfp32(0, 30, 0), 0, &Inside));
	EXPECT_FALSE(Inside.m_bIsValid);
	EXPECT_TRUE(Model.Phys_IntersectLine(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 20, 0), 0, nullptr));

	// Spheres never hit; the bounds are not supported.
	EXPECT_FALSE(Model.Phys_IntersectSphere(At(0, 10, 0), CVec3Dfp32(0, 10, 0), 5.0f, 0, nullptr));
	CVec3Dfp32 c;
	fp32 r;
	CBox3Dfp32 Bound;
	std::string Message;
	EXPECT_NE(FunctionOf([&] { Model.Phys_GetBound_Sphere(At(0, 0, 0), c, r); }, &Message).find("Phys_GetBound_Sphere"),
		std::string::npos);
	EXPECT_EQ(Message, "Not implemented.");
	EXPECT_NE(FunctionOf([&] { Model.Phys_GetBound_Box(At(0, 0, 0), Bound); }, &Message).find("Phys_GetBound_Box"),
		std::string::npos);
	EXPECT_EQ(Message, "Not implemented.");
	EXPECT_EQ(Model.Phys_GetMedium(CVec3Dfp32(0, 10, 0)), 0x300);

	// Box against box: the oriented-box sweep with this box as the obstacle.
	CXR_PhysicsModel_Box Unit;
	Unit.SetDimensions(CVec3Dfp32(1, 1, 1));
	Unit.Phys_Init(At(0, 0, 0), nullptr, nullptr);
	const CPhysOBB B0 = Box(CVec3Dfp32(2.75f, 0, 0), CVec3Dfp32(1, 1, 1));
	const CPhysOBB B1 = Box(CVec3Dfp32(1.75f, 0, 0), CVec3Dfp32(1, 1, 1));
	CCollisionInfo Hit, Expected;
	ASSERT_TRUE(Unit.Phys_IntersectBox(B0, B1, 0, &Hit));
	ASSERT_TRUE(Phys_IntersectOBB_OBB(Unit.m_Box, B0, B1, &Expected));
	EXPECT_TRUE(Hit.m_bIsValid);
	ExpectVec(Hit.m_Plane.n, 1, 0, 0);
	EXPECT_EQ(Hit.m_Time, Expected.m_Time);
	EXPECT_EQ(Hit.m_Distance, Expected.m_Distance);
	EXPECT_FALSE(Unit.Phys_IntersectBox(B0, Box(CVec3Dfp32(2.01f, 0, 0), CVec3Dfp32(1, 1, 1)), 0, nullptr));
}

TEST(Model, AnimStateRecord)
{
	const CXR_AnimStateRec Fresh;
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(Fresh.m_Data[i], -1);
	EXPECT_EQ(Fresh.m_spModelInstance.Get(), nullptr);
	EXPECT_EQ(Fresh.m_AnimTime0, 0.0f);
	EXPECT_EQ(Fresh.m_pSkeletonInst, nullptr);

	TPtr<CReferenceCount> spSlot;
	CXR_AnimStateRec Rec(1.5f, 3, -4, &spSlot, 17);
	EXPECT_EQ(Rec.m_AnimTime0, 1.5f);
	EXPECT_EQ(Rec.m_AnimTime1, 0.0f);
	EXPECT_EQ(Rec.m_Anim0, 3);
	EXPECT_EQ(Rec.m_Anim1, -4);
	EXPECT_EQ(Rec.m_pspClientData, &spSlot);
	EXPECT_EQ(Rec.m_iObject, 17);
	EXPECT_EQ(Rec.m_Data[3], -1);

	TPtr<CXR_ModelInstance> spInstance(new CCountedInstance);
	Rec.m_spModelInstance = spInstance;
	EXPECT_EQ(spInstance->MRTC_ReferenceCount(), 2);
	CXR_AnimStateRec& Alias = Rec;
	Rec = Alias; // into itself: the count stays
	EXPECT_EQ(spInstance->MRTC_ReferenceCount(), 2);
	EXPECT_EQ(Rec.m_spModelInstance.Get(), spInstance.Get());
	{
		CXR_AnimStateRec Copy(Rec);
		EXPECT_EQ(spInstance->MRTC_ReferenceCount(), 3);
		EXPECT_EQ(Copy.m_iObject, 17);
	}
	EXPECT_EQ(spInstance->MRTC_ReferenceCount(), 2);
	Rec.Clear();
	EXPECT_EQ(spInstance->MRTC_ReferenceCount(), 1);
	EXPECT_EQ(Rec.m_Data[0], -1);
	EXPECT_EQ(Rec.m_pspClientData, nullptr);
}

TEST(Model, TestEngineVariables)
{
	CTestEngine Engine;
	Engine.SetVarf(XR_ENGINE_LIGHTSCALE, 0.5f);
	EXPECT_EQ(Engine.GetVarf(XR_ENGINE_LIGHTSCALE), 0.5f);
	EXPECT_EQ(Engine.GetLightScaleInv(), 2.0f);
	EXPECT_EQ(Engine.GetLightScale(), 0.5f);
	Engine.SetVar(XR_ENGINE_VBSKIP, -5);
	EXPECT_EQ(Engine.GetVar(XR_ENGINE_VBSKIP), 0);
	Engine.SetVarf(XR_ENGINE_LODOFFSET, 2.7f); // an integer variable: truncated
	EXPECT_EQ(Engine.GetVarf(XR_ENGINE_LODOFFSET), 2.0f);
	Engine.SetVar(9999, 3);
	EXPECT_EQ(Engine.GetVar(9999), 0);
	EXPECT_EQ(MessageOf([&] { Engine.View_GetClip_Sphere(CVec3Dfp32(0, 0, 0), 1.0f, 0, 0, nullptr, nullptr); }),
		"Invalid call.");

	// Lights: forced ones always, others only with dynamic lights on.
	Engine.Render_AddLight(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 100.0f, 0, 0, 0);
	EXPECT_EQ(Engine.GetWLS()->GetNumDynamic(), 0);
	Engine.Render_AddLight(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 100.0f, 0, 0, 1);
	Engine.SetVar(XR_ENGINE_DYNLIGHT, 1);
	Engine.Render_AddLight(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 100.0f, 0, 0, 0);
	EXPECT_EQ(Engine.GetWLS()->GetNumDynamic(), 2);
}
