/*
 * Backs the weapon tests with doubles that record what they are asked and answer what a test has
 * set. The fixture first lets the RPG world build itself, then swaps in its own server, so that
 * objects made through the map data meet the double. Messages sent to a target are logged before
 * an answer is chosen, while client copies answer from static values shared by all of them.
 * Because those values outlive a test, set-up resets them and tear-down lets go of the skeleton.
 */
#include "WeaponsTestSupport.h"

#include "WDataRes_Models.h"
#include "XRAnimState.h"
#include "XRMediumDesc.h"

// Answers are tried in a fixed order: the test's handler, the skeleton instance, then the table.
// Logging and the damage copy come before that, so a handler cannot hide a message from the
// record.
mint CWObject_WeaponsTarget::OnMessage(const CWObject_Message& _Msg)
{
	m_lMessages.push_back(_Msg);
	if (_Msg.m_Msg == OBJMSG_PHYSICS_DAMAGE)
		if (CWO_DamageMsg* pDamage = CWO_DamageMsg::GetSafe(_Msg))
		{
			// Written before the copy is taken, so m_lDamage holds the answer too. At -1 the
			// sender's own value stays.
			if (m_HitMaterial >= 0)
				pDamage->m_Answer = m_HitMaterial;
			m_lDamage.push_back(*pDamage);
			// The record copy carries only a pointer, so the text is kept as a string of its own.
			// The three damage lists grow together: index i is the same hit in each.
			m_lDamageEffects.push_back(pDamage->m_pDamageEffect ? pDamage->m_pDamageEffect : "");
			m_lDamageTicks.push_back(m_pWServer ? m_pWServer->GetGameTick() : 0);
		}
	// A handler answer of 0 counts as "not handled" and falls through to the cases below.
	if (m_fnHandler)
		if (const mint Answer = m_fnHandler(_Msg))
			return Answer;
	if (_Msg.m_Msg == OBJSYSMSG_GETANIMSTATE && m_spSkelInst && _Msg.m_pData &&
		_Msg.m_DataSize == int32(sizeof(CXR_AnimStateRec)))
	{
		static_cast<CXR_AnimStateRec*>(_Msg.m_pData)->m_pSkeletonInst = m_spSkelInst;
		return 1;
	}
	auto It = m_lAnswers.find(_Msg.m_Msg);
	return (It != m_lAnswers.end()) ? It->second : 0;
}

std::vector<int> CWObject_WeaponsTarget::Ids() const
{
	std::vector<int> l;
	for (const CWObject_Message& Msg : m_lMessages)
		l.push_back(Msg.m_Msg);
	return l;
}

int CWObject_WeaponsTarget::Count(int _Msg) const
{
	int n = 0;
	for (const CWObject_Message& Msg : m_lMessages)
		n += (Msg.m_Msg == _Msg);
	return n;
}

int CWObject_WeaponsTarget::ms_ClientAnimAnswer = 0;
TPtr<CXR_SkeletonInstance> CWObject_WeaponsTarget::ms_spClientSkelInst;
CMat4Dfp32 CWObject_WeaponsTarget::ms_ClientMatrix;

// Static, with the copy passed in ignored, so every client copy gives the same answers.
mint CWObject_WeaponsTarget::OnClientMessage(CWObject_Client*, CWorld_Client*, const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJSYSMSG_GETANIMSTATE && _Msg.m_pData && _Msg.m_DataSize == int32(sizeof(CXR_AnimStateRec)))
	{
		// The instance is filled in whatever the answer is, even when it is null or the answer is
		// 0.
		static_cast<CXR_AnimStateRec*>(_Msg.m_pData)->m_pSkeletonInst = ms_spClientSkelInst;
		return ms_ClientAnimAnswer;
	}
	if (_Msg.m_Msg == 0x106D && _Msg.m_pData && _Msg.m_DataSize == int32(sizeof(CMat4Dfp32)))
	{
		*static_cast<CMat4Dfp32*>(_Msg.m_pData) = ms_ClientMatrix;
		return 1;
	}
	return 0;
}

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_WeaponsTarget, CWObject);

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_WeaponsGame, CWObject);

namespace NGameClassesTest
{
int CWeaponsServer::Phys_GetMedium(const CVec3Dfp32&, CXR_MediumDesc* _pMedium)
{
	if (_pMedium)
	{
		_pMedium->SetAir();
		// Set after SetAir, so the test's flags are the ones that remain. They are also returned
		// when no record is asked for.
		_pMedium->m_MediumFlags = m_MediumFlags;
	}
	return m_MediumFlags;
}

CWObject_Client* CWeaponsClient::ClientObject_Get(int _iObj)
{
	auto It = m_lClientObjects.find(_iObj);
	if (It != m_lClientObjects.end())
		return It->second;
	return NWorldTest::CTestWorldClient::Object_Get(_iObj);
}

int CWeaponsClient::ClientObject_Create(const char* _pClassName, const CMat4Dfp32& _Pos)
{
	// Noted before the creation is tried, so names that fail are in the list as well.
	m_lCreated.push_back(_pClassName);
	// Made just to read the runtime class and class index; no other state is carried over to the
	// client object.
	TPtr<CWObject> spServerSide = GetMapData() ? GetMapData()->CreateObject(_pClassName) : nullptr;
	if (!spServerSide)
		return 0;
	spCWObject_Client spObj = new CWObject_Client;
	spObj->m_pRTC = spServerSide->m_pRTC;
	spObj->m_iClass = spServerSide->m_iClass;
	// Indices count up and are not reused after a destroy: 1000, 1001 and so on. A failed creation
	// uses none.
	spObj->m_iObject = m_iNext++;
	spObj->m_Pos = _Pos;
	spObj->m_LinkedPos = _Pos;
	spObj->m_LastPos = _Pos;
	spObj->m_CreationGameTick = fp32(GetGameTick());
	m_lClientObjects[spObj->m_iObject] = spObj;
	return spObj->m_iObject;
}

void CWeaponsClient::ClientObject_Destroy(int _iObj)
{
	m_liDestroyed.push_back(_iObj);
	m_lClientObjects.erase(_iObj);
}

void WeaponsWorld::SetUp()
{
	RPGWorld::SetUp();
	m_spServer->m_lspObjects.clear();
	m_spServer->m_spMapData = nullptr;
	TPtr<CWeaponsServer> spServer = new CWeaponsServer;
	spServer->m_spGameReg = m_spReg;
	spServer->m_spMapData = m_spMapData;
	// Server and map data point at each other, so both links have to move to the new server.
	m_spMapData->m_pWServer = spServer;
	// W() casts m_spServer without a check and relies on this replacement.
	m_spServer = spServer.Get();
	MRTC_SRand(1);
	CWObject_WeaponsTarget::ms_ClientAnimAnswer = 0;
	CWObject_WeaponsTarget::ms_spClientSkelInst = nullptr;
	CWObject_WeaponsTarget::ms_ClientMatrix.Unit();
}

void WeaponsWorld::TearDown()
{
	CWObject_WeaponsTarget::ms_spClientSkelInst = nullptr;
	RPGWorld::TearDown();
}

// Follows a fixed order: keys, then the optional init, then OnFinishEvalKeys. The spawn record
// travels as one integer argument holding its address; without a record the argument count is 0.
CWObject* WeaponsWorld::Make(const char* _pClass, std::initializer_list<std::pair<const char*, const char*>> _lKeys,
	const CSpawnParams* _pParams, bool _bInit)
{
	CWObject* pObj = NewObject(_pClass);
	if (!pObj)
		return nullptr;
	spCRegistry spKeys = NWorldTest::Keys(_lKeys);
	for (int i = 0; i < spKeys->GetNumChildren(); i++)
		pObj->OnEvalKey(spKeys->GetChild(i));
	if (_bInit)
	{
		const mint Arg = mint(_pParams);
		pObj->OnInitInstance_Args(_pParams ? &Arg : nullptr, _pParams ? 1 : 0);
	}
	pObj->OnFinishEvalKeys();
	return pObj;
}

CWObject_WeaponsTarget* WeaponsWorld::Target(int _ObjectFlags, const CVec3Dfp32& _Pos)
{
	CWObject_WeaponsTarget* pObj = dynamic_cast<CWObject_WeaponsTarget*>(NewObject("WeaponsTarget"));
	if (pObj)
	{
		// Only the low 16 bits are kept: 0x10001 would arrive as 1.
		pObj->m_PhysState.m_ObjectFlags = uint16(_ObjectFlags);
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, _Pos);
		m_spServer->Object_SetPosition_2(pObj->m_iObject, Mat, false);
	}
	return pObj;
}

// True for an empty slot and also for an object that is flagged destroyed but still sits in its
// slot.
bool WeaponsWorld::Destroyed(int _iObj)
{
	CWObject* pObj = m_spServer->Object_Get(_iObj);
	return !pObj || (pObj->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED);
}

CTimedModel* WeaponsWorld::TimedModel(const char* _pName, int* _piModel)
{
	const int iModel = Model(_pName);
	if (_piModel)
		*_piModel = iModel;
	NWorldTest::CTestRc_Model* pRc = dynamic_cast<NWorldTest::CTestRc_Model*>(m_spMapData->m_lspResources[iModel].Get());
	if (!pRc)
		return nullptr;
	// Replaced on the first call only, so a later call with the same name returns the same model
	// with its duration and skeleton intact.
	if (!dynamic_cast<CTimedModel*>(pRc->m_spModel.Get()))
		pRc->m_spModel = new CTimedModel;
	return static_cast<CTimedModel*>(pRc->m_spModel.Get());
}

CWObject_Client* WeaponsWorld::Copy(CWeaponsClient& _Client, int _iObj)
{
	CWObject* pObj = m_spServer->Object_Get(_iObj);
	// The qualified call goes past the client-made objects and reads the base client's own slot.
	CWObject_Client* pCopy = _Client.NWorldTest::CTestWorldClient::Object_Get(_iObj);
	if (!pObj || !pCopy)
		return nullptr;
	_Client.m_spMapData = m_spMapData;
	pCopy->m_pRTC = pObj->m_pRTC;
	// Takes the core part of the copy as it stands, so the update is built against what the client
	// already has.
	TPtr<CWObject_CoreData> spOld = new CWObject_CoreData;
	*spOld = *pCopy;
	std::vector<uint8> Record(CWO_CLIENTUPDATE_MAXSIZE);
	const uint32 Entry[2] = {0, 0xFFFFFFFFu};
	const int n = pObj->OnCreateClientUpdate(0, Entry, spOld, Record.data(), int(Record.size()), 0);
	// The update goes through the class record set above. A result of 0 or less means there is
	// nothing to apply.
	if (n > 0)
		pCopy->m_pRTC->m_pfnOnClientUpdate(pCopy, &_Client, Record.data(), n);
	return pCopy;
}

std::vector<std::string> WeaponsWorld::Sounds()
{
	std::vector<std::string> l;
	for (const std::string& s : m_spServer->m_lCalls)
		if (s.compare(0, 6, "Sound ") == 0)
			l.push_back(s);
	return l;
}
} // namespace NGameClassesTest
