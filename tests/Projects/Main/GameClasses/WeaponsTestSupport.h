// What the tests of the harm-dealing world objects share: a server double with a time
// scale, players and a medium answer; a target object that records the messages it
// gets and answers what a test sets (the character's side of pickups, attach models,
// projectiles and melee weapons); a game object answering 0x88 and 0x89; a client
// double that makes client-side objects by class name; models with a duration and a
// skeleton; and a fixture over the RPG world with all of them.
#ifndef WEAPONSTESTSUPPORT_H
#define WEAPONSTESTSUPPORT_H

#include "GameClassesTestSupport.h"

#include "WDamageMsg.h"
#include "XRModel.h"
#include "XRSkeleton.h"

#include <functional>
#include <map>

// Records every message; answers m_lAnswers[id] (0 when unset). A damage record is
// copied into m_lDamage and, when m_HitMaterial >= 0, gets it as the receiver's
// answer. 0x21 fills the skeleton instance m_spSkelInst (when set) into the record.
class CWObject_WeaponsTarget : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	std::vector<CWObject_Message> m_lMessages;
	std::vector<CWO_DamageMsg> m_lDamage;
	std::vector<std::string> m_lDamageEffects; // the effect text of each record ("" for none)
	std::vector<int> m_lDamageTicks;
	std::map<int, mint> m_lAnswers;
	int m_HitMaterial = -1;
	TPtr<CXR_SkeletonInstance> m_spSkelInst;
	std::function<mint(const CWObject_Message&)> m_fnHandler; // asked first when set
	mint OnMessage(const CWObject_Message& _Msg) override;

	// Client copies: 0x21 answers ms_ClientAnimAnswer with ms_spClientSkelInst filled
	// in; 0x106D answers 1 with ms_ClientMatrix.
	static int ms_ClientAnimAnswer;
	static TPtr<CXR_SkeletonInstance> ms_spClientSkelInst;
	static CMat4Dfp32 ms_ClientMatrix;
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	// The ids received, in order.
	std::vector<int> Ids() const;
	int Count(int _Msg) const;
};

// A plain object the tests spawn by class name as a hit effect.
class CWObject_WeaponsGame : public CWObject
{
	MRTC_DECLARE_WOBJECT;
};

namespace NGameClassesTest
{
class CWeaponsServer : public CRPGTestServer
{
public:
	fp32 m_TimeScale = 1.0f;
	int m_MediumFlags = 0; // answered at every point
	std::vector<int> m_liPlayers;
	fp32 GetTimeScale() override { return m_TimeScale; }
	int Player_GetNum() override { return int(m_liPlayers.size()); }
	int Player_GetObjectIndex(int _i) override
	{
		return (_i >= 0 && _i < int(m_liPlayers.size())) ? m_liPlayers[size_t(_i)] : -1;
	}
	CWObject* Player_GetObject(int _i) override { return Object_Get(Player_GetObjectIndex(_i)); }
	int Phys_GetMedium(const CVec3Dfp32& _Pos, CXR_MediumDesc* _pMedium) override;

	// Debug lines asked for, in order (recorded only; nothing is drawn).
	struct CWire
	{
		CVec3Dfp32 m_p0, m_p1;
		uint32 m_Color;
	};
	std::vector<CWire> m_lWires;
	void Debug_RenderWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32, bool) override
	{
		m_lWires.push_back({_p0, _p1, _Color.m_Pixel});
	}

	// GUIDs: each object gets one on first query (from 5000 on); an object put in a
	// reused slot gets a new one, so the old GUID resolves to nothing.
	std::map<const CWObject*, int> m_lGUIDs;
	int m_NextGUID = 5000;
	int Object_GetGUID(int _iObj) override
	{
		CWObject* pObj = Object_Get(_iObj);
		if (!pObj)
			return 0;
		auto It = m_lGUIDs.find(pObj);
		if (It != m_lGUIDs.end())
			return It->second;
		return m_lGUIDs[pObj] = m_NextGUID++;
	}
	CWObject* Object_GetWithGUID(int _GUID) override
	{
		for (size_t i = 1; i < m_lspObjects.size(); i++)
			if (m_lspObjects[i] && Object_GetGUID(int(i)) == _GUID)
				return m_lspObjects[i];
		return nullptr;
	}
	int Object_GetIndexFromGUID(int _GUID) override
	{
		CWObject* pObj = Object_GetWithGUID(_GUID);
		return pObj ? pObj->m_iObject : 0;
	}
};

// A client whose client-side objects are made by class name through the map data,
// at indices from 1000 on; GetMode answers m_Mode.
class CWeaponsClient : public NWorldTest::CTestWorldClient
{
public:
	int m_Mode = 0;
	std::map<int, spCWObject_Client> m_lClientObjects;
	std::vector<std::string> m_lCreated; // class names asked for
	std::vector<int> m_liDestroyed;
	int m_iNext = 1000;
	CWeaponsClient() : NWorldTest::CTestWorldClient(64) {}
	int GetMode() override { return m_Mode; }
	CWObject_Client* ClientObject_Get(int _iObj) override;
	CWObject_Client* Object_Get(int _iObj) override { return ClientObject_Get(_iObj); }
	int ClientObject_Create(const char* _pClassName, const CMat4Dfp32& _Pos) override;
	void ClientObject_Destroy(int _iObj) override;
};

// A model with a duration (parameter 12, seconds x 65535) and optionally a skeleton.
class CTimedModel : public NWorldTest::CPlainModel
{
public:
	uint32 m_Duration = 0;
	TPtr<CXR_Skeleton> m_spSkeleton;
	int GetParam(int _Param) override { return (_Param == 12) ? int(m_Duration) : 0; }
	CXR_Skeleton* GetSkeleton() override { return m_spSkeleton; }
};

class WeaponsWorld : public RPGWorld
{
public:
	void SetUp() override;
	void TearDown() override;
	CWeaponsServer* W() { return static_cast<CWeaponsServer*>(m_spServer.Get()); }

	// An object of the class with the keys, then OnFinishEvalKeys; with _bInit also
	// OnInitInstance_Args with the record (null: none).
	CWObject* Make(const char* _pClass, std::initializer_list<std::pair<const char*, const char*>> _lKeys = {},
		const CSpawnParams* _pParams = nullptr, bool _bInit = true);
	template <class T>
	T* MakeAs(const char* _pClass, std::initializer_list<std::pair<const char*, const char*>> _lKeys = {},
		const CSpawnParams* _pParams = nullptr, bool _bInit = true)
	{
		return dynamic_cast<T*>(Make(_pClass, _lKeys, _pParams, _bInit));
	}
	CWObject_WeaponsTarget* Target(int _ObjectFlags = 0, const CVec3Dfp32& _Pos = CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// _n server ticks (every object that asks for a refresh gets one).
	void Tick(int _n = 1)
	{
		for (int i = 0; i < _n; i++)
			m_spServer->Simulate();
	}
	mint Send(int _iObj, int _Msg, int _Param0 = 0, int _Param1 = 0, int _iSender = -1, void* _pData = nullptr,
		int _DataSize = 0)
	{
		CWObject_Message Msg(_Msg, _Param0, _Param1, int16(_iSender));
		Msg.m_pData = _pData;
		Msg.m_DataSize = _DataSize;
		return m_spServer->Message_SendToObject(Msg, _iObj);
	}
	bool Destroyed(int _iObj);
	int Model(const char* _pName) { return m_spMapData->GetResourceIndex_Model(_pName); }
	// A model index whose model is a CTimedModel (made on first use).
	CTimedModel* TimedModel(const char* _pName, int* _piModel = nullptr);
	// A client copy of server object _iObj in client _Client: class record, core state
	// and (when the object has one) its client data through a client update.
	CWObject_Client* Copy(CWeaponsClient& _Client, int _iObj);
	// The sound calls the server recorded, as "Sound INDEX (x,y,z)".
	std::vector<std::string> Sounds();
};
} // namespace NGameClassesTest

#endif
