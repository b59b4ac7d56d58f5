// What the tests of the scripted movers share: a mover class of the tests that slides
// along x at 32 units a second (on the server and on client copies alike) with a
// duration its key TESTDURATION gives, and a fixture over the system objects' world
// with helpers for movers, ticks and message recorders.
#ifndef ATTACHSUPPORT_H
#define ATTACHSUPPORT_H

#include "MessageRecorder.h"

#include "WObjects/WObj_Attach.h"

#include <string>
#include <vector>

// x = 32 t. Counts the position computations of client copies in ms_nClientMatrix and
// the calls of the step hook in ms_nSteps.
class CWObject_TestMover : public CWObject_Attach
{
	MRTC_DECLARE_WOBJECT;

public:
	fp32 m_Duration = -1.0f;
	static int ms_nClientMatrix;
	static int ms_nSteps;

	static CMat4Dfp32 MatrixAt(fp32 _Time);
	void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat) override { _Mat = MatrixAt(_Time); }
	fp32 Attach_GetDuration() override { return m_Duration; }
	void Attach_OnStep() override { ms_nSteps++; }
	void OnEvalKey(const CRegistry* _pKey) override;

	static void ClientMatrix(CWObject_Client* _pObj, CWorld_Client* _pWClient, fp32 _Time, CMat4Dfp32& _Mat);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

namespace NAttachTest
{
typedef CWObject_MsgRecorder R;

class AttachWorld : public NSysTest::CSystemWorld
{
public:
	void SetUp() override;
	void TearDown() override;

	// A mover of the test class (or _pClass) from keys; its server object.
	CWObject_Attach* Mover(const NSysTest::CKeyList& _lKeys, const char* _pClass = "TestMover");
	// _n server ticks.
	void Tick(int _n = 1);
	// Ticks until the mover's time reaches _Time (at most 1000 ticks).
	void TickTo(CWObject_Attach* _pObj, fp32 _Time);
	// A message recorder named _pName.
	int Rec(const char* _pName, const CVec3Dfp32& _Pos = CVec3Dfp32(0.0f, 0.0f, -500.0f))
	{
		return NSysTest::Recorder(S(), _pName, _Pos);
	}
	// The ids the recorders received (only those of _Min and above), in order.
	static std::vector<int> Received(int _Min = 0x4000);
	mint Send(int _iObj, int _Msg, int _Param0 = 0, int _Param1 = 0, int _iSender = -1)
	{
		return S()->Message_SendToObject(CWObject_Message(_Msg, _Param0, _Param1, int16(_iSender)), _iObj);
	}
	// Impulse _n from _iSender.
	mint Impulse(int _iObj, int _n, int _iSender = 0) { return Send(_iObj, OBJMSG_IMPULSE, _n, 0, _iSender); }
};
} // namespace NAttachTest

#endif
