// The operations of the abstract world server that need nothing but the interface
// itself: the object slots through Object_Get, delivery through Message_SendToObject
// and the selection stack. A server that holds more (CWorld_ServerCore) overrides the
// rest.
#include "WServer_Core.h"
#include "WClass.h"

#include "Misc/MRegistry.h"
#include "MRTC_Exception.h"

MRTC_IMPLEMENT(CWorld_Server, CReferenceCount);

CRegistry* CWorld_Server::Registry_GetGame() { ThrowError("Registry_GetGame", "No game-registry created."); }
CRegistry* CWorld_Server::Registry_GetServer() { ThrowError("Registry_GetGame", "No server-registry created."); }
CRegistry* CWorld_Server::Registry_GetWorld() { ThrowError("Registry_GetGame", "No world-registry created."); }
CRegistry* CWorld_Server::Registry_GetTemplates()
{
	ThrowError("Registry_GetTemplates", "No template-registry created.");
}

CReferenceCount* CWorld_Server::Server_GetSharedData(const char* _pName) const
{
	if (!_pName)
		return nullptr;
	for (const CSharedData& Entry : m_lSharedData)
		if (Entry.m_Name == _pName)
			return Entry.m_spData;
	return nullptr;
}

void CWorld_Server::Server_SetSharedData(const char* _pName, CReferenceCount* _pData)
{
	if (!_pName)
		return;
	for (size_t i = 0; i < m_lSharedData.size(); i++)
		if (m_lSharedData[i].m_Name == _pName)
		{
			// The previous object is released after the list is consistent again, since
			// its destructor may ask the server for shared data too.
			TPtr<CReferenceCount> spPrevious = m_lSharedData[i].m_spData;
			if (_pData)
				m_lSharedData[i].m_spData = _pData;
			else
				m_lSharedData.erase(m_lSharedData.begin() + std::ptrdiff_t(i));
			return;
		}
	if (_pData)
		m_lSharedData.push_back(CSharedData{CStr(_pName), _pData});
}

void CWorld_Server::World_SetModel(int _iModel)
{
	ThrowError("World_SetModel", CStr("Invalid scenegraph model. (Rc %d)", _iModel).Str());
}

void CWorld_Server::Object_SetModel(int _iObj, int _iModel, int _iSlot)
{
	CWObject* pObj = Object_Get(_iObj);
	if (pObj && _iSlot >= 0 && _iSlot < CWObject_CoreData::NUMMODELS)
		pObj->SetModel(_iSlot, _iModel);
}

void CWorld_Server::Object_SetSound(int _iObj, int _iSound, int _iSlot)
{
	CWObject* pObj = Object_Get(_iObj);
	if (pObj && _iSlot >= 0 && _iSlot < CWObject_CoreData::NUMSOUNDS)
		pObj->SetSound(_iSlot, _iSound);
}

void CWorld_Server::Object_SetDirty(int _iObj, int _Mask)
{
	if (CWObject* pObj = Object_Get(_iObj))
		pObj->m_DirtyMask |= uint32(_Mask);
}

void CWorld_Server::Object_EvalKey(int _iObj, const char* _pKey, const char* _pValue)
{
	CWObject* pObj = Object_Get(_iObj);
	if (!pObj)
		ThrowError("Object_EvalKey", "NULL Object.");
	spCRegistry spKey = new CRegistry_Dynamic;
	spKey->SetThisKey(CStr(_pKey ? _pKey : "").UpperCase().Str(), _pValue ? _pValue : "");
	pObj->OnEvalKey(spKey);
}

int CWorld_Server::Object_Create_3(const char* _pName, const CMat4Dfp32& _Pos, int _iOwner, int _Param0, int _Param1)
{
	const int iObj = Object_Create(_pName, _Pos, _iOwner, _Param0, _Param1);
	return (iObj > 0) ? iObj : -1;
}

int CWorld_Server::Object_Create_Args(const char* _pName, const CMat4Dfp32& _Pos, int _iOwner, const mint* _pArgs,
	int _nArgs)
{
	if (_nArgs < 0 || (_nArgs > 0 && !_pArgs))
		ThrowError("Object_Create_Args", CStr("%d creation arguments without an array", _nArgs).Str());
	CCreateArgsScope Args(*this, _pArgs, _nArgs);
	// The integer form of the same creation: the first argument (cut to 32 bits) and
	// the count, for objects that read only those.
	return Object_Create_3(_pName, _Pos, _iOwner, _nArgs > 0 ? int32(_pArgs[0]) : 0, _nArgs);
}

int CWorld_Server::Object_Create_4(const char* _pName, fp32 _x, fp32 _y, fp32 _z, int _iOwner, int _Param0,
	int _Param1)
{
	CMat4Dfp32 Pos;
	Pos.Unit();
	Pos.SetRow(3, CVec3Dfp32(_x, _y, _z));
	return Object_Create_3(_pName, Pos, _iOwner, _Param0, _Param1);
}

int CWorld_Server::Object_Create_2(const CRegistry* _pKeys, const CMat4Dfp32* _pPos, int _iOwner, int _Param0,
	int _Param1)
{
	if (!_pKeys || !_pKeys->FindChild("CLASSNAME"))
		return -1;
	CMat4Dfp32 Unit;
	Unit.Unit();
	return Object_Create_3(_pKeys->GetValue("CLASSNAME").Str(), _pPos ? *_pPos : Unit, _iOwner, _Param0, _Param1);
}

mint CWorld_Server::Message_SendToGUID(const CWObject_Message& _Msg, int _GUID)
{
	const int iObj = Object_GetIndexFromGUID(_GUID);
	return iObj ? Message_SendToObject(_Msg, iObj) : 0;
}

void CWorld_Server::Message_SendToTarget(const CWObject_Message& _Msg, const char* _pName)
{
	CWS_SelectionScope Sel(this);
	Selection_AddTarget(Sel.m_iSel, _pName);
	Message_SendToSelection(_Msg, Sel.m_iSel);
}

void CWorld_Server::Message_SendToSelection(const CWObject_Message& _Msg, int _iSel)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Message_SendToSelection", "WORLD_SERVER");
	if (_iSel < 0 || _iSel > m_iSelectionStack)
		ThrowError("Selection_AddObject", "Invalid selection index.");
	// The receivers may use selections of their own without touching _iSel: they get
	// a fresh level above it, and _iSel's list is not changed while it is walked.
	CWS_SelectionScope Guard(this);
	const uint16* piObj = nullptr;
	const int nObj = Selection_Get(_iSel, &piObj);
	for (int i = 0; i < nObj; i++)
		Message_SendToObject(_Msg, piObj[i]);
}

int CWorld_Server::Player_GetObjectIndex(int _iPlayer)
{
	(void)_iPlayer;
	ThrowError("Player_GetObjectIndex", "Invalid player nr.");
}

TPtr<CWS_CompiledScript> CWorld_Server::Script_Compile(CStr _Source)
{
	(void)_Source;
	ThrowError("Script_Compile", "No parser.");
}

bool CWorld_Server::Script_Run(CWS_CompiledScript* _pScript, int _Context0, int _Context1)
{
	return Script_Execute(_pScript, _Context0, _Context1, "main", nullptr, 0);
}

bool CWorld_Server::Script_Execute(CWS_CompiledScript*, int, int, const char*, const NumStrValue*, int)
{
	ThrowError("Script_Execute", "No parser.");
}
