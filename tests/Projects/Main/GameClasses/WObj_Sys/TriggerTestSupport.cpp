/*
 * Records what trigger objects send and supplies the world they run in. Probes copy each message
 * they receive into one static list, which tests read back through Of. The fixture's SetUp empties
 * that list and puts a server that selects objects by name in place of the base fixture's server,
 * so it has to run before Spawn or Probe.
 */
#include "TriggerTestSupport.h"

#include "Misc/MRegistry.h"

#include <cstring>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TriggerProbe, CWObject);

std::vector<CWObject_TriggerProbe::CReceived> CWObject_TriggerProbe::ms_lReceived;

mint CWObject_TriggerProbe::OnMessage(const CWObject_Message& _Msg)
{
	CReceived r;
	r.m_iObj = m_iObject;
	r.m_Msg = _Msg.m_Msg;
	r.m_Param0 = _Msg.m_Param0;
	r.m_Param1 = _Msg.m_Param1;
	r.m_iSender = _Msg.m_iSender;
	if (const CWO_DamageMsg* pDamage = CWO_DamageMsg::GetSafe(_Msg))
	{
		r.m_bDamage = true;
		r.m_DamageRec = *pDamage;
	}
	else if (_Msg.m_pData && _Msg.m_Msg != OBJSYSMSG_PRECACHEMESSAGE)
	{
		r.m_bData = true;
		const char* p = static_cast<const char*>(_Msg.m_pData);
		// With a size given, reading stops at the size or the terminator; without one the data
		// must be a terminated string.
		if (_Msg.m_DataSize > 0)
			r.m_Data.assign(p, strnlen(p, size_t(_Msg.m_DataSize)));
		else
			r.m_Data = p;
	}
	ms_lReceived.push_back(r);
	return m_Answer;
}

std::vector<CWObject_TriggerProbe::CReceived> CWObject_TriggerProbe::Of(int _Msg, int _iObj)
{
	std::vector<CReceived> l;
	for (const CReceived& r : ms_lReceived)
		if ((_Msg == 0 || r.m_Msg == _Msg) && (_iObj == 0 || r.m_iObj == _iObj))
			l.push_back(r);
	return l;
}

namespace NTriggerTest
{
void CTriggerTestServer::Selection_AddTarget(int _iSel, const char* _pName)
{
	if (!_pName || !_pName[0])
		return;
	// Index 0 means no object, so the search starts at 1. Every object with the name is added,
	// whatever its case.
	for (size_t i = 1; i < m_lspObjects.size(); i++)
		if (m_lspObjects[i] && CStr(m_lspObjects[i]->m_Name).CompareNoCase(_pName) == 0)
			Selection_AddObject(_iSel, int(i));
}

void TriggerWorld::SetUp()
{
	RPGWorld::SetUp();
	R::ms_lReceived.clear();
	// The old server lets go of its objects and map data before the new one takes over the same
	// map data, which must then point back to its new owner.
	m_spServer->m_lspObjects.clear();
	m_spServer->m_spMapData = nullptr;
	TPtr<CTriggerTestServer> spServer = new CTriggerTestServer;
	spServer->m_spGameReg = m_spReg;
	spServer->m_spMapData = m_spMapData;
	m_spMapData->m_pWServer = spServer;
	m_spServer = spServer.Get();
}

int TriggerWorld::Spawn(const char* _pClass, const CKeyList& _lKeys)
{
	spCRegistry spEntity = new CRegistry_Dynamic;
	spEntity->AddKey("CLASSNAME", _pClass);
	for (const auto& k : _lKeys)
		spEntity->AddKey(k.first.c_str(), k.second.c_str());
	return S()->Spawn(spEntity);
}

int TriggerWorld::Probe(const char* _pName, const CVec3Dfp32& _Pos, int _ObjectFlags)
{
	CWObject* pObj = NewObject("TriggerProbe");
	if (_pName)
		S()->Object_SetName(pObj->m_iObject, CStr(_pName).UpperCase().Str());
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, _Pos);
	pObj->m_Pos = Mat;
	pObj->m_LinkedPos = Mat;
	pObj->m_PhysState.m_ObjectFlags = uint16(_ObjectFlags);
	return pObj->m_iObject;
}
} // namespace NTriggerTest
