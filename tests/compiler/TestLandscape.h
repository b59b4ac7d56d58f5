// A landscape model of the tests' own, a small flat height field, registered under the
// name "CXR_Model_Landscape" only while a test needs it.
#ifndef TESTLANDSCAPE_H
#define TESTLANDSCAPE_H

#include "TracerFixture.h"
#include "XWLandscape.h"

#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"

#include <gtest/gtest.h>

namespace NTestLandscape
{
using NTracerTest::Box;
using NTracerTest::F;
using NTracerTest::V;

// The tests' landscape: a flat terrain at the height its "HEIGHT" key gives, over
// 0..100 in x and y.
class CTestLandscape : public CXR_Model_Landscape
{
public:
	fp32 m_Height = 0.0f;
	int m_nLightCalls = 0;
	int m_LastLight = 0; // what the last Light answered
	CStr m_Written;
	CMat4Dfp32 m_Pos;

	static MRTC_RuntimeClass ms_Class;
	// The landscape made last by class name, kept alive until the class scope ends so
	// that a test can read it after its owner has let it go.
	static inline TPtr<CTestLandscape> ms_spLast;
	static CReferenceCount* Create()
	{
		ms_spLast = new CTestLandscape;
		return ms_spLast;
	}
	MRTC_RuntimeClass* MRTC_GetRuntimeClass() const override { return &ms_Class; }

	void Phys_Init(const CMat4Dfp32& _Pos, void*) override { m_Pos = _Pos; }
	bool ReadSettings(const CRegistry* _pKeys) override
	{
		const CRegistry* p = _pKeys->FindChild("HEIGHT");
		if (!p)
			return false;
		m_Height = p->GetThisValuef();
		return true;
	}
	void GetBound_Box(CBox3Dfp32& _Box) override { _Box = Box(F(0, 0, m_Height - 1), F(100, 100, m_Height + 1)); }
	fp32 GetBound_Sphere() override { return 71.0f; }
	bool Phys_IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags, CCollisionInfo* _pInfo) override
	{
		if (_MediumFlags != 1 || _pInfo)
			ADD_FAILURE() << "the landscape object asks with mask 1 and no record";
		return (_p0.z > m_Height) != (_p1.z > m_Height);
	}
	int Light(CZdk_Tracer* _pTracer, int _Flags, fp32 _TexelSize, int _SuperSampling) override
	{
		m_nLightCalls++;
		// Lights itself through the tracer: one shadow ray up from the middle.
		_pTracer->InitBounds();
		return m_LastLight = _Flags * 1000 + int(_TexelSize) * 10 + _SuperSampling +
							 100000 * _pTracer->TraceLine(V(50, 50, m_Height + 1), V(50, 50, m_Height + 500), nullptr);
	}
	void Write(CStr _FileName) override { m_Written = _FileName; }
};

inline constinit MRTC_RuntimeClass CTestLandscape::ms_Class("CXR_Model_Landscape", int32(sizeof(CTestLandscape)), 0,
	&CTestLandscape::Create, &CReferenceCount::m_RuntimeClass);

// Registers the test landscape class for the scope's length.
class CLandscapeClassScope
{
	MRTC_ClassContainer m_Container;

public:
	CLandscapeClassScope()
	{
		CTestLandscape::ms_Class.m_pLeft = CTestLandscape::ms_Class.m_pRight = nullptr;
		m_Container.Insert(&CTestLandscape::ms_Class);
		MRTC_GetObjectManager()->GetClassRegistry()->AddClassContainer(&m_Container);
	}
	~CLandscapeClassScope()
	{
		CTestLandscape::ms_spLast = nullptr;
		MRTC_GetObjectManager()->GetClassRegistry()->RemoveClassContainer(&m_Container);
	}
	CLandscapeClassScope(const CLandscapeClassScope&) = delete;
	CLandscapeClassScope& operator=(const CLandscapeClassScope&) = delete;
};
} // namespace NTestLandscape

#endif
