// What the tests of the world-object core share: test world-object classes on three
// levels, resource classes that stand in for the model, sound, wave and animation
// resources (entered under the engine's class names for the length of a fixture), and
// a fixture with a resource manager over a temporary data folder, a mapping and a
// world-server double.
#ifndef WOBJTESTSUPPORT_H
#define WOBJTESTSUPPORT_H

#include "WorldDoubles.h"

#include "ConsoleScope.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "TestSystem.h"

#include "WDataCore.h"
#include "WDataRes_Core.h"
#include "XRPhysicsModel.h"
#include "XRMediumDesc.h"
#include "XRPhysOBB.h"

#include <cmath>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------
// Test world-object classes: TestThing declares no handler; TestRender declares
// OnClientRender and the two include handlers; TestRenderChild derives from it and
// declares none.
// ---------------------------------------------------------------------------------
class CWObject_TestThing : public CWObject
{
	MRTC_DECLARE_WOBJECT;
};

class CWObject_TestRender : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	static std::vector<std::string> ms_lIncludes; // "class" or "template CLASSNAME", in order
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
};

class CWObject_TestRenderChild : public CWObject_TestRender
{
	MRTC_DECLARE_WOBJECT;
};

namespace NWorldTest
{
namespace fs = std::filesystem;

// A model without collision.
class CPlainModel : public CXR_Model
{
public:
	void OnRender(CXR_Engine*, CRenderContext*, CXR_VBManager*, CXR_ViewClipInterface*, TPtr<CXR_WorldLightState>,
		CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&, int) override
	{
	}
};

// The instance of a test model; counts how often one was made and created.
class CTestInstance : public CXR_ModelInstance
{
public:
	static int ms_nCreated;
	void Create(CXR_Model*, void*, void*) override { ms_nCreated++; }
	TPtr<CXR_ModelInstance> Duplicate() const override { return new CTestInstance; }
	void CopyFrom(const CXR_ModelInstance&) override {}
};

// A box of half-size (8, 8, 8) with collision, whose instances are test instances.
class CTestPhysModel : public CXR_PhysicsModel_Box
{
public:
	CTestPhysModel() { SetDimensions(CVec3Dfp32(8.0f, 8.0f, 8.0f)); }
	CRenderContext* m_pInitContext = nullptr; // the context of the last Phys_Init
	int m_nInit = 0;
	void Phys_Init(const CMat4Dfp32& _Pos, CXR_AnimStateRec* _pAnimState, CRenderContext* _pContext) override
	{
		m_nInit++;
		m_pInitContext = _pContext;
		CXR_PhysicsModel_Box::Phys_Init(_Pos, _pAnimState, _pContext);
	}
	void Phys_GetBound_Box(const CMat4Dfp32& _Pos, CBox3Dfp32& _Box) override
	{
		CPhysOBB Obb = m_Box;
		Obb.SetPosition(_Pos);
		Obb.GetBoundBox(_Box);
	}
	TPtr<CXR_ModelInstance> CreateModelInstance() override { return new CTestInstance; }
};

// A box of half-size (8, 8, 8) of liquid with the medium flags given; air outside.
class CTestLiquidModel : public CTestPhysModel
{
public:
	int m_Flags;
	explicit CTestLiquidModel(int _Flags) : m_Flags(_Flags) {}
	void Phys_GetMedium(const CVec3Dfp32& _Point, CXR_MediumDesc& _Medium) override
	{
		const CVec3Dfp32 d = _Point - m_Box.m_C;
		_Medium.SetAir();
		if (std::fabs(d.k[0]) <= 8.0f && std::fabs(d.k[1]) <= 8.0f && std::fabs(d.k[2]) <= 8.0f)
		{
			_Medium.SetLiquid();
			_Medium.m_MediumFlags = m_Flags;
		}
	}
	int Phys_GetMedium(const CVec3Dfp32& _Point) override
	{
		CXR_MediumDesc Medium;
		Phys_GetMedium(_Point, Medium);
		return Medium.m_MediumFlags;
	}
};

// A solid box of half-size (8, 8, 8) (axis-aligned at its placement) that answers the
// combined mediums of a box: solid where they overlap, and air too unless the box lies
// wholly inside.
class CTestSolidModel : public CTestPhysModel
{
public:
	int m_nCombined = 0; // combined-medium queries asked
	int Phys_GetCombinedMediumFlags(const CBox3Dfp32& _Box) override
	{
		m_nCombined++;
		bool bOverlap = true, bInside = true;
		for (int k = 0; k < 3; k++)
		{
			const fp32 lo = m_Box.m_C.k[k] - m_Box.m_E.k[k], hi = m_Box.m_C.k[k] + m_Box.m_E.k[k];
			bOverlap &= _Box.m_Min.k[k] < hi && _Box.m_Max.k[k] > lo;
			bInside &= _Box.m_Min.k[k] >= lo && _Box.m_Max.k[k] <= hi;
		}
		if (!bOverlap)
			return XW_MEDIUM_AIR;
		return XW_MEDIUM_SOLID | XW_MEDIUM_PHYSSOLID | (bInside ? 0 : XW_MEDIUM_AIR);
	}
};

// The model resources of the tests: a name holding "Liquid" and a hexadecimal number
// is a liquid box of those medium flags, a name holding "Missing" is no resource, one
// holding "Plain" a model without collision, one holding "Solid" a solid test box,
// any other a test box.
class CTestRc_Model : public CWRes_Model
{
	MRTC_DECLARE;

public:
	TPtr<CXR_Model> m_spModel;
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	CXR_Model* GetModel() override { return m_spModel; }
};

// Sounds, waves and animations of any name but one holding "Missing".
class CTestRc_Any : public CWResource
{
	MRTC_DECLARE;

public:
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
};

// Enters the test resource classes (and a record "CXR_Model_Sky" for the model-name
// rule) for a scope.
class CTestResourcesScope
{
	MRTC_ClassContainer m_Container;

public:
	CTestResourcesScope();
	~CTestResourcesScope();
	CTestResourcesScope(const CTestResourcesScope&) = delete;
	CTestResourcesScope& operator=(const CTestResourcesScope&) = delete;
};

// A registry node with the keys given, in order.
spCRegistry Keys(std::initializer_list<std::pair<const char*, const char*>> _lKeys);

// The fixture: a system over a temporary folder, a console, a captured system log, the
// test resources, a resource manager, a mapping of the world "Maps\Level01.xmp" and a
// world-server double that owns it.
class WObjWorld : public ::testing::Test
{
public:
	NTestSupport::CTempFolder m_Temp;
	NTestSupport::CSystemScope m_System;
	NTestSupport::CConsoleScope m_Con{2048};
	NTestSupport::CLogCapture m_Log;
	CTestResourcesScope m_Classes;
	spCRegistry m_spReg;
	std::string m_Data;
	TPtr<CWorldDataCore> m_spWData;
	TPtr<CTestWorldServer> m_spServer;
	spCMapData m_spMapData;

	void SetUp() override;
	void TearDown() override;

	// Console lines that start with _Prefix.
	int ConsoleCount(const std::string& _Prefix) const;
	bool ConsoleHas(const std::string& _Line) const;
	// An object of a class made through the mapping and added to the server.
	CWObject* NewObject(const char* _pClass = "TestThing");
};
// The identity with a translation.
inline CMat4Dfp32 At(fp32 _x, fp32 _y = 0.0f, fp32 _z = 0.0f)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, CVec3Dfp32(_x, _y, _z));
	return Mat;
}

} // namespace NWorldTest

#endif
