// The triangle-mesh and landscape tracer objects. The landscape model is a small height
// field of the tests' own, registered under the name "CXR_Model_Landscape" only while a
// test needs it.
#include "TracerFixture.h"
#include "ConsoleScope.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "WTriMesh.h"
#include "TestLandscape.h"
#include "XWLandscape.h"

#include "Misc/MRegistry.h"
#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace NTracerTest;
using NTestLandscape::CLandscapeClassScope;
using NTestLandscape::CTestLandscape;
using NTestSupport::CLogCapture;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
// What a triangle-mesh model looks up while it lives.
struct CMeshEnv
{
	// Members are built in this order and destroyed in reverse, so the system scope is up before
	// the render environment and outlives it.
	NTestSupport::CSystemScope m_System;
	NTestSupport::CRenderEnv m_Render;
	NTestSupport::CSurfaceContextScope m_SC;
};

// A mesh whose collision test is a horizontal plane z = 0 over its box, recording how
// it is asked.
class CPlaneMesh : public CXR_Model_TriangleMesh
{
public:
	// Counts every query, which lets a test prove the model was not asked. The two fields below
	// start at -1, a value none of the tests expect from a real query.
	int m_nCalls = 0;
	int m_LastMask = -1;
	int m_LastType = -1;

	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* = nullptr) override
	{
		// The box reaches 1 above and below the plane, so a segment can enter it without crossing
		// z = 0.
		_Box = Box(F(0, 0, -1), F(10, 10, 1));
	}
	// Deliberately unequal to the box's half diagonal (about 7.14), so a radius of 7.5 in the
	// object can only have come from here.
	fp32 GetBound_Sphere(const CXR_AnimStateRec* = nullptr) override { return 7.5f; }
	bool Phys_IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags, CCollisionInfo* _pInfo) override
	{
		m_nCalls++;
		m_LastMask = _MediumFlags;
		m_LastType = _pInfo ? int(_pInfo->m_CollisionType) : -1;
		// An end at exactly z = 0 counts as below. Ends on the same side are no hit, which also
		// keeps the divisor below from being zero. x and y are not looked at: keeping to the box
		// is up to the caller.
		if ((_p0.z > 0.0f) == (_p1.z > 0.0f))
			return false;
		if (_pInfo)
		{
			// From z = 8 to z = -2 this gives 8 / (8 + 2) = 0.8.
			const fp32 t = _p0.z / (_p0.z - _p1.z);
			_pInfo->m_bIsValid = 1;
			_pInfo->m_Time = t;
			_pInfo->m_Pos = _p0 + (_p1 - _p0) * t;
		}
		return true;
	}
};

} // namespace

// ---------------------------------------------------------------------------------
// Triangle meshes
// ---------------------------------------------------------------------------------
TEST(ZdkTracerMesh, BoxMissAnswersFreeWithoutAskingTheModel)
{
	// Declared before the mesh so that it is destroyed after it; the mesh needs it for as long as
	// it lives.
	CMeshEnv Env;
	TPtr<CPlaneMesh> spMesh = new CPlaneMesh;
	TPtr<CZdk_TracerObject_TriMesh> spObj = new CZdk_TracerObject_TriMesh(TPtr<CXR_Model_TriangleMesh>(spMesh));
	EXPECT_EQ(spObj->m_LocalBox.m_Max.x, 10.0f);
	EXPECT_EQ(spObj->m_BoundRadius, 7.5f);
	// This segment crosses z = 0, so the mesh itself would report a hit at x = 20. The free answer
	// has to come from the box test.
	EXPECT_EQ(spObj->TraceLine(V(20, 5, 5), V(20, 5, -5), nullptr), 1);
	EXPECT_EQ(spObj->TraceLine_Bounded(V(20, 5, 5), V(20, 5, -5), 0xF, nullptr), 1);
	EXPECT_EQ(spMesh->m_nCalls, 0);
	EXPECT_EQ(spObj->TraceLine(V(5, 5, 5), V(5, 5, -5), nullptr), 0);
	EXPECT_EQ(spMesh->m_nCalls, 1);
	// Ends at z = 0.5, inside the box but above the plane: the model's own answer decides here.
	EXPECT_EQ(spObj->TraceLine(V(5, 5, 5), V(5, 5, 0.5), nullptr), 1);
	EXPECT_EQ(spObj->m_ResultFlags, 0u);
}

TEST(ZdkTracerMesh, MasksRecordsAndTheQueryType)
{
	CMeshEnv Env;
	TPtr<CPlaneMesh> spMesh = new CPlaneMesh;
	TPtr<CZdk_TracerObject_TriMesh> spObj = new CZdk_TracerObject_TriMesh(TPtr<CXR_Model_TriangleMesh>(spMesh));
	CVec3Dfp32 Filter = F(1, 1, 1);
	spObj->TraceLine(V(5, 5, 5), V(5, 5, -5), &Filter);
	EXPECT_EQ(spMesh->m_LastMask, 1);
	// Type 4 rather than -1 shows that the mesh was given a record although TraceLine's caller
	// supplies none.
	EXPECT_EQ(spMesh->m_LastType, 4);
	// A blocked trace leaves the caller's filter untouched.
	EXPECT_EQ(Filter.y, 1.0f);
	// The mask must reach the model unchanged, including a bit above the low byte.
	for (int Mask : {0x2, 0xF, 0x100})
	{
		spObj->TraceLine_Bounded(V(5, 5, 5), V(5, 5, -5), Mask, nullptr);
		EXPECT_EQ(spMesh->m_LastMask, Mask);
	}
	// A null record works (a local one is asked); the caller's record is filled, and
	// bits 2-7 of its first word read 4.
	EXPECT_EQ(spObj->TraceLine_Bounded(V(5, 5, 5), V(5, 5, -5), 1, nullptr), 0);
	EXPECT_EQ(spMesh->m_LastType, 4);
	CCollisionInfo Info;
	// Both fields are preset to tell them apart afterwards: the type must be overwritten with 4,
	// the caller's flag must survive.
	Info.m_CollisionType = 1;
	Info.m_bCallerFlag = 1;
	EXPECT_EQ(spObj->TraceLine_Bounded(V(5, 5, 8), V(5, 5, -2), 1, &Info), 0);
	uint32 Word;
	memcpy(&Word, &Info, sizeof(Word));
	// Type 4 above two set low bits makes the low byte (4 << 2) | 3 = 0x13; the shift drops those
	// two bits and 0x3F keeps the six of the type.
	EXPECT_EQ((Word >> 2) & 0x3F, 4u);
	EXPECT_EQ(Word & 0x3, 3u); // valid, and the caller's flag kept
	EXPECT_NEAR(Info.m_Time, 0.8f, 1e-6f);
}

TEST(ZdkTracerMesh, PlacedMeshShadowsThroughTheTracer)
{
	CMeshEnv Env;
	TPtr<CPlaneMesh> spMesh = new CPlaneMesh;
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_TriMesh(TPtr<CXR_Model_TriangleMesh>(spMesh))),
		Translation(0, 0, 100));
	spTracer->SetTransform(Translation(0, 0, 0));
	spTracer->InitBounds();
	// In the mesh's space this runs from z = -50 to 50 and crosses the plane. Without the
	// placement both ends would lie above it and the answer would be free.
	EXPECT_EQ(spTracer->TraceLine(V(5, 5, 50), V(5, 5, 150), nullptr), 0);
	// Here the mesh's space sees -50 to -10, wholly below the plane.
	EXPECT_EQ(spTracer->TraceLine(V(5, 5, 50), V(5, 5, 90), nullptr), 1);
	EXPECT_EQ(spTracer->GetLastTraceFlags(), 0u);
}

// ---------------------------------------------------------------------------------
// Landscapes
// ---------------------------------------------------------------------------------
TEST(ZdkTracerLandscape, NameTakenFromTheModelValue)
{
	struct CCase
	{
		const char* m_pValue;
		const char* m_pName;
		bool m_bUsable;
	};
	// The name runs from the first colon to the first comma, so a later colon stays in it.
	// Extracting and accepting are separate: GetLandscapeName returns "../x" as it stands, and
	// SetSaveFileName then refuses it.
	const CCase lCases[] = {
		{"Landscape:Valley,grass", "Valley", true},
		{"Landscape:Hills", "Hills", true},
		{"Landscape:Dunes:night,sand,rock", "Dunes:night", true},
		{"Landscape", "", false},
		{"Landscape:,grass", "", false},
		{"Landscape:..\\..\\x", "..\\..\\x", false},
		{"Landscape:../x", "../x", false},
		{"Landscape:/etc/x", "/etc/x", false},
		{"Landscape:C:x", "C:x", false},
		{"Landscape:..", "..", false},
		{"Landscape:a\tb", "a\tb", false},
	};
	for (const CCase& Case : lCases)
	{
		const CStr Name = CZdk_TracerObject_Landscape::GetLandscapeName(Case.m_pValue);
		// An empty name may come back as a null pointer, which EXPECT_STREQ does not treat as
		// equal to "".
		EXPECT_STREQ(Name.Str() ? Name.Str() : "", Case.m_pName) << Case.m_pValue;
		CLogCapture Log;
		CZdk_TracerObject_Landscape Obj;
		EXPECT_EQ(Obj.SetSaveFileName(Case.m_pValue), Case.m_bUsable) << Case.m_pValue;
		if (Case.m_bUsable)
		{
			const std::string File = Obj.m_SaveFileName.Str();
			const std::string Folder = CZdk_TracerObject_Landscape::GetLandscapeFolder().Str();
			EXPECT_EQ(File, Folder + Case.m_pName);
			// 18 is the length of "Models/Landscapes/". A shorter folder would wrap the unsigned
			// subtraction and make substr throw.
			EXPECT_EQ(Folder.substr(Folder.size() - 18), "Models/Landscapes/");
			EXPECT_TRUE(Log.Has("(CZdk_TracerObject_Landscape::SetSaveFileName) - Setting savefilename to " + File));
		}
		else
			EXPECT_EQ(Log.Count("(CZdk_TracerObject_Landscape::SetSaveFileName)"), 0);
	}
}

TEST(ZdkTracerLandscape, CreateNeedsTheClassAndAName)
{
	{
		// Runs before the class scope below exists, so creation fails even with a good name. The
		// object is then used without a model: no bound, and Write raises.
		CZdk_TracerObject_Landscape Obj;
		std::string Message;
		EXPECT_EQ(FunctionOf([&] { Obj.Create("Landscape:Valley"); }, &Message), "class CZdk_TracerObject_Landscape::Create");
		EXPECT_EQ(Message, "Could not create CXR_Model_Landscape object.");
		EXPECT_FALSE(Obj.UpdateBound());
		EXPECT_EQ(Obj.m_LocalBox.m_Max.x, 0.0f);
		EXPECT_EQ(FunctionOf([&] { Obj.Write(); }, &Message), "class CZdk_TracerObject_Landscape::Write");
		EXPECT_EQ(Message, "No landscape.");
	}
	CLandscapeClassScope Scope;
	CLogCapture Log;
	NTestSupport::CConsoleScope Console;
	CZdk_TracerObject_Landscape Obj;
	std::string Message;
	// No colon means an empty name, so this fails although the class is now registered.
	EXPECT_EQ(FunctionOf([&] { Obj.Create("Landscape"); }, &Message), "class CZdk_TracerObject_Landscape::-");
	EXPECT_EQ(Message, "Could not set savefilename for the landscape file.");
	Obj.Create("Landscape:Valley,grass");
	ASSERT_TRUE(Obj.m_spModel);
	EXPECT_EQ(Obj.m_Placement.k[3][0], 0.0);
	EXPECT_EQ(Obj.m_Placement.k[1][1], 1.0);
	const std::string Line = "(CZdk_TracerObject_Landscape::SetSaveFileName) - Setting savefilename to " +
							 std::string(Obj.m_SaveFileName.Str());
	EXPECT_TRUE(Log.Has(Line));
	EXPECT_TRUE(Console.Has(Line));
	// A second Create replaces the model.
	CXR_Model_Landscape* pFirst = Obj.m_spModel;
	// Keeps the first model alive over the second Create. Were it freed, the new model could land
	// at the same address and the comparison would prove nothing.
	TPtr<CXR_Model_Landscape> spKeep = pFirst;
	Obj.Create("Landscape:Hills");
	EXPECT_NE((CXR_Model_Landscape*)Obj.m_spModel, pFirst);
}

TEST(ZdkTracerLandscape, TracesLightsAndWritesThroughItsModel)
{
	CLandscapeClassScope Scope;
	CLogCapture Log;
	TPtr<CZdk_TracerObject_Landscape> spLand = new CZdk_TracerObject_Landscape;
	spLand->Create("Landscape:Valley,grass");
	// The downcast holds only while the class scope above has the test's landscape registered
	// under the model's name.
	CTestLandscape& Model = *static_cast<CTestLandscape*>((CXR_Model_Landscape*)spLand->m_spModel);
	spCRegistry spKeys((CRegistry*)new CRegistry_Dynamic);
	// The height must be set before UpdateBound, whose box then starts at 19. The traces below
	// depend on it too: 30 to 10 passes through 20, 30 to 25 stays above.
	spKeys->AddKey("HEIGHT", "20");
	ASSERT_TRUE(Model.ReadSettings(spKeys));
	ASSERT_TRUE(spLand->UpdateBound());
	EXPECT_EQ(spLand->m_LocalBox.m_Min.z, 19.0f);
	EXPECT_EQ(spLand->m_BoundRadius, 71.0f);

	// No box test: a segment far outside the terrain's box still reaches the model.
	EXPECT_EQ(spLand->TraceLine(V(5000, 5000, 30), V(5000, 5000, 10), nullptr), 0);
	EXPECT_EQ(spLand->TraceLine(V(50, 50, 30), V(50, 50, 25), nullptr), 1);
	std::string Message;
	// The bounded test raises instead of answering, so a landscape can only be asked through
	// TraceLine.
	EXPECT_EQ(FunctionOf([&] { spLand->TraceLine_Bounded(V(0, 0, 0), V(1, 1, 1), 1, nullptr); }, &Message),
		"class CZdk_TracerObject_Landscape::TraceLine_Bounded");
	EXPECT_EQ(Message, "Not implemented");

	// The light build's order: the tracer in world space, the model lights itself and
	// is written. A caster above the terrain's middle shadows it.
	CZdk_Tracer Tracer;
	// The landscape is itself an object of the tracer it is lit with.
	Tracer.AddObject(TPtr<CZdk_TracerObject>(spLand), spLand->m_Placement);
	Tracer.AddObject(TPtr<CZdk_TracerObject>(new CBoxCaster(Box(F(40, 40, 100), F(60, 60, 110)))), Translation(0, 0, 0));
	Tracer.SetTransform(spLand->m_Placement);
	// Each argument shows at its own scale, 3 * 1000 + 16 * 10 + 2 = 3162, so a dropped or swapped
	// one changes the result.
	EXPECT_EQ(spLand->LightModel(&Tracer, 3, 16.0f, 2), 3000 + 160 + 2);
	EXPECT_EQ(Model.m_nLightCalls, 1);
	spLand->Write();
	EXPECT_STREQ(Model.m_Written.Str(), spLand->m_SaveFileName.Str());
}
