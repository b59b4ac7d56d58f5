// Stand-ins of the world server and client for the tests of the world-object core: an
// object table, a game tick, names, messages and placement without collision (a
// position is taken as asked, unless the test refuses it). They record what the
// objects ask of them.
#ifndef WORLDDOUBLES_H
#define WORLDDOUBLES_H

#include "WClass.h"
#include "WMapData.h"
#include "Client/WClient.h"
#include "Client/ClientInterfaceDouble.h"
#include "Server/WServer.h"

#include "Misc/MRegistry.h"
#include "XRCollisionInfo.h"
#include "XRPotColSet.h"


#include <algorithm>

#include <string>
#include <vector>

namespace NWorldTest
{
// What both worlds add to the physics state: a game tick, debug drawing that is off,
// a space enumeration of the objects, and the world test against objects only (the
// world geometry is empty, unless a test fills it all with m_bWorldSolid).
template <class TBase>
class TTestPhysWorld : public TBase
{
public:
	int m_GameTick = 0;
	bool m_bWorldSolid = false;
	std::vector<int> m_liInserted; // objects filed with Phys_InsertPosition

	explicit TTestPhysWorld(int _nObjects = 1024)
	{
		this->m_spSpaceEnum = new CWO_SpaceEnum;
		this->m_spSpaceEnum->Create(_nObjects, std::is_base_of_v<CWorld_Server, TBase>);
		this->World_InitSelectionStack(_nObjects, 16);
	}

	int GetGameTick() override { return m_GameTick; }
	fp32 GetGameTime() override { return fp32(m_GameTick) * 0.05f; }
	CWireContainer* World_GetWireContainer() override { return nullptr; }
	CRenderContext* m_pModelContext = nullptr; // none unless a test gives one
	CRenderContext* World_GetModelContext() override { return m_pModelContext; }
	bool Debug_IsEnabled(int32) override { return false; }

	void Phys_InsertPosition(int _iObj, CWObject_CoreData* _pObj) override
	{
		m_liInserted.push_back(_iObj);
		TBase::Phys_InsertPosition(_iObj, _pObj);
	}

	int m_nDelivered = 0; // calls of Phys_Message_DeliverPosted
	void Phys_Message_DeliverPosted() override { m_nDelivered++; }

	// The potential-collision set of this world only carries the selection it was
	// filled for (in its owner tag) and the mover (its owner); the PCS tests and moves
	// run the object tests of the NoPCS forms over that selection.
	int m_nPCSFills = 0, m_nPCSMoves = 0;
	int m_nPCSForeignSets = 0; // moves given a set filled for another object
	void Selection_GetArray(CPotColSet* _pPCS, int _iSel, const CWO_PhysicsState&, int _iObj, const CMat4Dfp32&,
		const CMat4Dfp32&) override
	{
		m_nPCSFills++;
		_pPCS->m_iOwner = _iObj;
		_pPCS->m_OwnerTag = uint8(_iSel + 1);
	}
	bool Phys_IntersectWorld_PCS(CPotColSet* _pPCS, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
		const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo, int, int, int) override
	{
		return Phys_IntersectWorld_NoPCS(int(_pPCS->m_OwnerTag) - 1, _State, _Pos0, _Pos1, _iObj, _pInfo);
	}
	bool Phys_MovePosition_PCS(CPotColSet* _pPCS, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest,
		CCollisionInfo* _pInfo) override
	{
		m_nPCSMoves++;
		if (_pPCS->m_iOwner != _iObj)
			m_nPCSForeignSets++;
		return Phys_MovePosition_NoPCS(int(_pPCS->m_OwnerTag) - 1, _iObj, _Origin, _Dest, _pInfo);
	}

	// The single move: taken when the world test finds nothing on the way.
	bool Phys_MovePosition_NoPCS(int _iSel, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest,
		CCollisionInfo* _pInfo) override
	{
		CWObject_CoreData* pObj = this->Object_GetCD(_iObj);
		if (!pObj)
			return false;
		CMat4Dfp32 W0 = _Origin, W1 = _Dest;
		if (CWObject_CoreData* pParent = pObj->m_iObjectParent ? this->Object_GetCD(pObj->m_iObjectParent) : nullptr)
		{
			_Origin.Multiply(pParent->m_LinkedPos, W0);
			_Dest.Multiply(pParent->m_LinkedPos, W1);
		}
		if (_pInfo)
			_pInfo->Clear();
		if (Phys_IntersectWorld_NoPCS(_iSel, pObj->m_PhysState, W0, W1, _iObj, _pInfo))
			return false;
		pObj->m_Pos = _Dest;
		this->Phys_InsertPosition(_iObj, pObj);
		return true;
	}

	// The objects of the space whose intersection flags meet the state's object flags
	// (or the reverse), but not _iObj, its exclusion or an object excluding it.
	bool Phys_IntersectWorld_NoPCS(int, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
		const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo) override
	{
		if (m_bWorldSolid)
			return true;
		CBox3Dfp32 Box0, Box1;
		this->Phys_GetPhysBox(_State, _Pos0, Box0);
		this->Phys_GetPhysBox(_State, _Pos1, Box1);
		Box0.Expand(Box1.m_Min);
		Box0.Expand(Box1.m_Max);
		CWO_HashQueryBox Q;
		Q.m_Min = Box0.m_Min;
		Q.m_Max = Box0.m_Max;
		Q.m_ObjectFlags = _State.m_ObjectIntersectFlags;
		Q.m_ObjectIntersectFlags = _State.m_ObjectFlags;
		std::vector<uint16> li(size_t(std::max(this->Object_GetNumObjects(), 1)));
		const int n = this->m_spSpaceEnum->EnumerateBox(Q, li.data(), int(li.size()));
		bool bHit = false;
		for (int i = 0; i < n; i++)
		{
			CWObject_CoreData* pObj = this->Object_GetCD(li[size_t(i)]);
			if (!pObj || li[size_t(i)] == _iObj || pObj->m_PhysState.m_iExclude == _iObj || _State.m_iExclude == li[size_t(i)])
				continue;
			CCollisionInfo Info;
			if (this->Phys_IntersectStates(pObj->m_PhysState, _State, pObj->m_LinkedPos, pObj->m_LinkedPos, _Pos0, _Pos1,
					_pInfo ? &Info : nullptr))
			{
				if (!_pInfo)
					return true;
				bHit = true;
				if (Info.m_bIsValid && (!_pInfo->m_bIsValid || Info.m_Time < _pInfo->m_Time))
				{
					*_pInfo = Info;
					_pInfo->m_iObject = li[size_t(i)];
				}
			}
		}
		return bHit;
	}
};

// ---------------------------------------------------------------------------------
class CTestWorldServer : public TTestPhysWorld<CWorld_Server>
{
public:
	std::vector<spCWObject> m_lspObjects; // slot 0 unused
	CStr m_NamePrefix;
	std::vector<std::string> m_lCalls;    // destroys and sounds, as text

	CTestWorldServer() { m_lspObjects.resize(1); }

	bool IsServer() override { return true; }
	bool IsClient() override { return false; }
	std::vector<std::pair<int, int>> m_lPosted; // (message, receiver) as queued
	bool Phys_Message_PostToObject(const CWObject_Message& _Msg, int _iObj) override
	{
		m_lPosted.emplace_back(_Msg.m_Msg, _iObj);
		return true;
	}
	// The first object whose target name is the game control's.
	int Object_FindGameControl() override
	{
		for (size_t i = 1; i < m_lspObjects.size(); i++)
			if (m_lspObjects[i] && m_lspObjects[i]->m_TargetName == "__GAMECONTROL__")
				return int(i);
		return -1;
	}
	int Object_GetNumObjects() override { return int(m_lspObjects.size()); }
	CWObject_CoreData* Object_GetCD(int _iObj) override { return Object_Get(_iObj); }
	CWObject* Object_Get(int _iObj) override
	{
		return (_iObj > 0 && _iObj < int(m_lspObjects.size())) ? m_lspObjects[size_t(_iObj)].Get() : nullptr;
	}
	mint Phys_Message_SendToObject(const CWObject_Message& _Msg, int _iObj) override
	{
		return Message_SendToObject(_Msg, _iObj);
	}
	mint Message_SendToObject(const CWObject_Message& _Msg, int _iObj) override
	{
		CWObject* pObj = Object_Get(_iObj);
		return pObj ? pObj->OnMessage(_Msg) : 0;
	}
	CStr TranslateTargetName(const CStr& _Name) override { return m_NamePrefix + _Name.UpperCase(); }
	void Object_SetName(int _iObj, const char* _pName) override
	{
		if (_pName && strlen(_pName) > 15)
			throw CCException(nullptr, "Object_SetName", "test", "Too long object name.", 0);
		if (CWObject* pObj = Object_Get(_iObj))
			MRTC_snprintf(pObj->m_Name, sizeof(pObj->m_Name), "%s", _pName ? _pName : "");
	}
	void Object_SetTarget(int _iObj, const char* _pName) override
	{
		if (CWObject* pObj = Object_Get(_iObj))
			pObj->m_TargetName = _pName;
	}
	int Object_SelectByName(const char* _pName) override
	{
		for (size_t i = 1; i < m_lspObjects.size(); i++)
			if (m_lspObjects[i] && CStr(m_lspObjects[i]->m_Name).CompareNoCase(_pName) == 0)
				return int(i);
		return -1;
	}
	// Adds an object made outside: index, world, OnCreate.
	int Add(CWObject* _pObj)
	{
		const int iObj = int(m_lspObjects.size());
		m_lspObjects.push_back(_pObj);
		_pObj->m_iObject = iObj;
		_pObj->m_pWServer = this;
		_pObj->OnCreate();
		return iObj;
	}
	int Object_Create(const char* _pClassName, const CMat4Dfp32& _Pos, int _iOwner, int, int) override
	{
		CWObject* pObj = GetMapData() ? GetMapData()->CreateObject(_pClassName) : nullptr;
		if (!pObj)
			return 0;
		pObj->m_iOwner = int16(_iOwner);
		const int iObj = Add(pObj);
		Object_SetPosition_2(iObj, _Pos, false);
		return iObj;
	}
	// The world server's spawn of one entity: by class, keys, finish.
	int Spawn(const CRegistry* _pEntity)
	{
		CMat4Dfp32 Unit;
		Unit.Unit();
		const int iObj = Object_Create(_pEntity->GetValue("CLASSNAME").Str(), Unit, 0, 0, 0);
		CWObject* pObj = Object_Get(iObj);
		if (!pObj)
			return 0;
		for (int i = 0; i < _pEntity->GetNumChildren(); i++)
			pObj->OnEvalKey(_pEntity->GetChild(i));
		pObj->OnFinishEvalKeys();
		return iObj;
	}
	void Object_Destroy(int _iObj) override
	{
		m_lCalls.push_back("Destroy " + std::to_string(_iObj));
		if (CWObject* pObj = Object_Get(_iObj))
			pObj->m_ClientFlags |= CWO_CLIENTFLAGS_DESTROYED;
	}
	void Sound_At(const CVec3Dfp32& _Pos, int _iSound, int, int, fp32, int, const CVec3Dfp32&) override
	{
		m_lCalls.push_back(std::string("Sound ") + std::to_string(_iSound) + " " + _Pos.GetString().Str());
	}
	// Refreshes every object whose tick has come and that asks for it; counts refreshes.
	std::vector<int> m_lnRefreshes;
	void Simulate() override
	{
		m_lnRefreshes.resize(m_lspObjects.size());
		for (size_t i = 1; i < m_lspObjects.size(); i++)
		{
			CWObject* pObj = m_lspObjects[i];
			if (pObj && !(pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH) && pObj->m_NextRefresh <= m_GameTick)
			{
				m_lnRefreshes[i]++;
				pObj->OnRefresh();
				pObj->m_NextRefresh = m_GameTick + 1;
			}
		}
		m_GameTick++;
	}
};

// ---------------------------------------------------------------------------------
class CTestWorldClient : public TTestPhysWorld<CTestClientInterface>
{
public:
	std::vector<spCWObject_Client> m_lspObjects;
	fp32 m_RenderTime = 0.0f;

	explicit CTestWorldClient(int _nObjects = 16)
	{
		for (int i = 0; i < _nObjects; i++)
		{
			m_lspObjects.push_back(new CWObject_Client);
			m_lspObjects.back()->m_iObject = i;
		}
	}
	bool IsServer() override { return false; }
	bool IsClient() override { return true; }
	bool Phys_Message_PostToObject(const CWObject_Message&, int) override { return false; }
	int Object_FindGameControl() override { return -1; }
	int Object_GetNumObjects() override { return int(m_lspObjects.size()); }
	CWObject_CoreData* Object_GetCD(int _iObj) override { return Object_Get(_iObj); }
	CWObject_Client* Object_Get(int _iObj) override
	{
		return (_iObj > 0 && _iObj < int(m_lspObjects.size())) ? m_lspObjects[size_t(_iObj)].Get() : nullptr;
	}
	mint Phys_Message_SendToObject(const CWObject_Message& _Msg, int _iObj) override
	{
		CWObject_Client* pObj = Object_Get(_iObj);
		return (pObj && pObj->m_pRTC) ? pObj->m_pRTC->m_pfnOnClientMessage(pObj, this, _Msg) : 0;
	}
	fp32 GetRenderTime() override { return m_RenderTime; }
	void Simulate() override
	{
		for (spCWObject_Client& spObj : m_lspObjects)
			if (spObj->m_pRTC)
				spObj->m_pRTC->m_pfnOnClientRefresh(spObj, this);
		m_GameTick++;
	}
};
} // namespace NWorldTest

#endif
