/*
 * Supplies a mover whose place depends on time alone, and the fixture helpers that drive it.
 * MatrixAt is the one formula behind both the server's Attach_GetMatrix and the client callback
 * ClientMatrix, so both sides agree for the same time. OnClientMessage hands that callback to
 * ClientMessage_Attach, which does the message handling. Counters and recorded messages are static
 * and outlive a test, so SetUp resets them.
 */
#include "AttachSupport.h"

#include "Client/WClientClass.h"
#include "Misc/MRegistry.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestMover, CWObject_Attach);

int CWObject_TestMover::ms_nClientMatrix = 0;
int CWObject_TestMover::ms_nSteps = 0;

CMat4Dfp32 CWObject_TestMover::MatrixAt(fp32 _Time)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	// Row 3 holds the translation: a time of 2 puts the mover at x = 64.
	Mat.k[3][0] = 32.0f * _Time;
	return Mat;
}

void CWObject_TestMover::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() == "TESTDURATION")
		m_Duration = fp32(_pKey->GetThisValue().Val_fp8());
	else
		CWObject_Attach::OnEvalKey(_pKey);
}

void CWObject_TestMover::ClientMatrix(CWObject_Client*, CWorld_Client*, fp32 _Time, CMat4Dfp32& _Mat)
{
	ms_nClientMatrix++;
	_Mat = MatrixAt(_Time);
}

mint CWObject_TestMover::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
{
	return ClientMessage_Attach(_pObj, _pWClient, _Msg, &CWObject_TestMover::ClientMatrix);
}

namespace NAttachTest
{
void AttachWorld::SetUp()
{
	NSysTest::CSystemWorld::SetUp();
	R::ms_lReceived.clear();
	CWObject_TestMover::ms_nClientMatrix = 0;
	CWObject_TestMover::ms_nSteps = 0;
}

void AttachWorld::TearDown()
{
	R::ms_lReceived.clear();
	NSysTest::CSystemWorld::TearDown();
}

CWObject_Attach* AttachWorld::Mover(const NSysTest::CKeyList& _lKeys, const char* _pClass)
{
	return As<CWObject_Attach>(Spawn(_pClass, _lKeys));
}

void AttachWorld::Tick(int _n)
{
	for (int i = 0; i < _n; i++)
		S()->Simulate();
}

void AttachWorld::TickTo(CWObject_Attach* _pObj, fp32 _Time)
{
	// The cap ends the loop for a mover whose time never reaches _Time, which would otherwise hang
	// the test.
	for (int i = 0; i < 1000 && CWObject_Attach::GetTime(_pObj, 0.0f) < _Time; i++)
		S()->Simulate();
}

std::vector<int> AttachWorld::Received(int _Min)
{
	std::vector<int> l;
	for (const R::CReceived& r : R::ms_lReceived)
		if (r.m_Msg >= _Min)
			l.push_back(r.m_Msg);
	return l;
}
} // namespace NAttachTest
