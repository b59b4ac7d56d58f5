/*
 * Answers the line traces of the projectile tests from one global script and logs every segment
 * asked for. TestHit builds records that such a script can hand back. Script and log are globals,
 * so the fixture resets them on both sides of a test, or one test's hits would leak into the next.
 */
#include "ProjectileTestSupport.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestTracer, CWObject_Projectile_Tracer);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestAssist, CWObject_Projectile_Assist);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestBouncer, CWObject_Projectile_Bouncer);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestHoming, CWObject_Projectile_Homing);

namespace NGameClassesTest
{
FTrace g_fnTestTrace;
std::vector<std::pair<CVec3Dfp32, CVec3Dfp32>> g_lTestTraces;

bool TestTrace(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo)
{
	g_lTestTraces.emplace_back(_p0, _p1);
	// The segment is already logged here, so traces without a script or a record still count.
	if (!g_fnTestTrace || !_pInfo)
		return false;
	_pInfo->Clear();
	return g_fnTestTrace(_p0, _p1, *_pInfo);
}

CCollisionInfo TestHit(int _iObj, fp32 _Time, const CVec3Dfp32& _N, const CVec3Dfp32& _Pos)
{
	CCollisionInfo Info;
	Info.Clear();
	Info.m_bIsValid = 1;
	Info.m_iObject = _iObj;
	Info.m_Time = _Time;
	Info.m_Pos = _Pos;
	Info.m_Plane.n = _N;
	Info.m_LocalNodeMat.Unit();
	return Info;
}

void ProjectileWorld::SetUp()
{
	WeaponsWorld::SetUp();
	g_fnTestTrace = nullptr;
	g_lTestTraces.clear();
}

void ProjectileWorld::TearDown()
{
	g_fnTestTrace = nullptr;
	g_lTestTraces.clear();
	WeaponsWorld::TearDown();
}

int ProjectileWorld::CountOf(const char* _pClass)
{
	int n = 0;
	// Slot 0 is skipped, as are empty slots and objects already flagged destroyed.
	for (size_t i = 1; i < m_spServer->m_lspObjects.size(); i++)
		if (m_spServer->m_lspObjects[i] && CStr(m_spServer->m_lspObjects[i]->MRTC_ClassName()) == _pClass &&
			!(m_spServer->m_lspObjects[i]->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED))
			n++;
	return n;
}

void ProjectileWorld::Place(CWObject* _pObj, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Dir)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	CVec3Dfp32 x = _Dir;
	x.Normalize();
	Mat.SetRow(0, x);
	// The second axis must not be parallel to x: _Dir (0, 0, 5) normalizes to z = 1, so (1, 0, 0)
	// is used instead.
	Mat.SetRow(2, std::fabs(x.k[2]) < 0.99f ? CVec3Dfp32(0.0f, 0.0f, 1.0f) : CVec3Dfp32(1.0f, 0.0f, 0.0f));
	Mat.RecreateMatrix(0, 2);
	Mat.SetRow(3, _Pos);
	m_spServer->Object_SetPosition_2(_pObj->m_iObject, Mat, false);
}
} // namespace NGameClassesTest
