/*
 * Logs incoming object messages into one static list shared by all recorders, so a test can read
 * the order of delivery across several objects. Two static indices select an object that also
 * reacts, by destroying itself or by moving away. The helpers below create a recorder on a server
 * and give an object a box to collide with.
 */
#include "MessageRecorder.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_MsgRecorder, CWObject);

std::vector<CWObject_MsgRecorder::CReceived> CWObject_MsgRecorder::ms_lReceived;
int CWObject_MsgRecorder::ms_iSuicide = 0;
int CWObject_MsgRecorder::ms_iStepAside = 0;

mint CWObject_MsgRecorder::OnMessage(const CWObject_Message& _Msg)
{
	CReceived r;
	r.m_iObj = m_iObject;
	r.m_Msg = _Msg.m_Msg;
	r.m_Param0 = _Msg.m_Param0;
	r.m_Param1 = _Msg.m_Param1;
	r.m_iSender = _Msg.m_iSender;
	r.m_bText0 = _Msg.m_pParam0 != nullptr;
	r.m_bText1 = _Msg.m_pParam1 != nullptr;
	// Pointer parameters are read as null-terminated strings, so only messages that carry text
	// there may be sent to a recorder. The text is copied and outlives the sender's buffer.
	if (r.m_bText0)
		r.m_Text0 = static_cast<const char*>(_Msg.m_pParam0);
	if (r.m_bText1)
		r.m_Text1 = static_cast<const char*>(_Msg.m_pParam1);
	// Stored before the reactions below, so the entry remains even when the object destroys
	// itself.
	ms_lReceived.push_back(r);
	if (_Msg.m_Msg == OBJMSG_IMPULSE && ms_iSuicide == m_iObject)
		Destroy();
	if (_Msg.m_Msg == OBJMSG_TELEPORT_INTHEWAY && ms_iStepAside == m_iObject && m_pWServer)
		m_pWServer->Object_SetPosition_2(m_iObject, NServerTest::At(1000.0f, 1000.0f, 1000.0f), false);
	return 1;
}

std::vector<CWObject_MsgRecorder::CReceived> CWObject_MsgRecorder::Of(int _Msg)
{
	std::vector<CReceived> l;
	for (const CReceived& r : ms_lReceived)
		if (r.m_Msg == _Msg)
			l.push_back(r);
	return l;
}

namespace NSysTest
{
int Recorder(CWorld_ServerCore* _pServer, const char* _pName, const CVec3Dfp32& _Pos)
{
	const int iObj = _pServer->Object_Create_3("MsgRecorder", NServerTest::At(_Pos.k[0], _Pos.k[1], _Pos.k[2]));
	// An index of 0 or less means that no object was made; it is returned unnamed.
	if (iObj > 0 && _pName)
		_pServer->Object_SetName(iObj, _pServer->TranslateTargetName(_pName).Str());
	return iObj;
}

void GiveBox(CWorld_ServerCore* _pServer, int _iObj, int _ObjectFlags, int _IntersectFlags)
{
	CWO_PhysicsState State(OBJECT_PRIMTYPE_BOX, 0, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS, CVec3Dfp32(8.0f, 8.0f, 8.0f),
		_ObjectFlags, _IntersectFlags, 0);
	_pServer->Object_SetPhysics(_iObj, State, _pServer->Object_Get(_iObj)->m_Pos);
}
} // namespace NSysTest
