// World-object classes: the class record that carries each class's sixteen client
// handlers, the registration form of world-object classes, and CWObject, the server
// half of every world object with its entity keys, base messages and saved form.
//
// A class declares only the handlers it changes, as static members named like the
// record's fields; every name it leaves out resolves, by ordinary name lookup, to the
// nearest base that declares it, ending at CWObject. The record is filled at build
// time, so nothing is looked up at run time.
#ifndef WCLASS_H
#define WCLASS_H

#include "WObjCore.h"

#include "MRTC_CallGraph.h"

class CCollisionInfo;
class CNetMsg;
class CRegistry;
class CWorld_Server;
class CXR_Engine;

typedef void (*PFN_WOBJECT_INCLUDECLASS)(CMapData* _pMapData, CWorld_Server* _pWServer);
typedef void (*PFN_WOBJECT_INCLUDETEMPLATE)(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
typedef void (*PFN_WOBJECT_CLIENTSTEP)(CWObject_Client* _pObj, CWorld_Client* _pWClient);
typedef void (*PFN_WOBJECT_CLIENTPREDICT)(CWObject_Client* _pObj, CWorld_Client* _pWClient, int _Mode, int _iFrame,
	int _Param);
typedef void (*PFN_WOBJECT_CLIENTRENDER)(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
typedef mint (*PFN_WOBJECT_CLIENTMESSAGE)(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
typedef void (*PFN_WOBJECT_CLIENTNETMSG)(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CNetMsg& _Msg);
// _nBytes: the bytes of the record and what follows it that the caller holds.
typedef int (*PFN_WOBJECT_CLIENTUPDATE)(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData,
	int _nBytes);
typedef void (*PFN_WOBJECT_CLIENTPRECACHECLASS)(CWorld_Client* _pWClient, CXR_Engine* _pEngine);
typedef void (*PFN_WOBJECT_CLIENTFILE)(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile,
	CMapData* _pMapData, int _Flags);
typedef bool (*PFN_WOBJECT_INTERSECTLINE)(CWObject_CoreData* _pObj, CWorld_PhysState* _pPhysState,
	const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pCollisionInfo);
typedef int (*PFN_WOBJECT_PHYSICSEVENT)(CWObject_CoreData* _pObj, CWObject_CoreData* _pObjOther,
	CWorld_PhysState* _pPhysState, int _Event, fp32 _Time, fp32 _dTime, void* _pData, CCollisionInfo* _pCollisionInfo);

// ---------------------------------------------------------------------------------
// MRTC_RuntimeClass_WObject: the runtime-class record followed by the sixteen
// handlers. Static, one per world-object class, never copied.
// ---------------------------------------------------------------------------------
class MRTC_RuntimeClass_WObject : public MRTC_RuntimeClass
{
public:
	PFN_WOBJECT_INCLUDECLASS m_pfnOnIncludeClass;
	PFN_WOBJECT_INCLUDETEMPLATE m_pfnOnIncludeTemplate;
	PFN_WOBJECT_CLIENTSTEP m_pfnOnClientCreate;
	PFN_WOBJECT_CLIENTSTEP m_pfnOnClientExecute;
	PFN_WOBJECT_CLIENTSTEP m_pfnOnClientRefresh;
	PFN_WOBJECT_CLIENTPREDICT m_pfnOnClientPredict;
	PFN_WOBJECT_CLIENTRENDER m_pfnOnClientRender;
	PFN_WOBJECT_CLIENTMESSAGE m_pfnOnClientMessage;
	PFN_WOBJECT_CLIENTNETMSG m_pfnOnClientNetMsg;
	PFN_WOBJECT_CLIENTUPDATE m_pfnOnClientUpdate;
	PFN_WOBJECT_CLIENTRENDER m_pfnOnClientPrecache;
	PFN_WOBJECT_CLIENTPRECACHECLASS m_pfnOnClientPrecacheClass;
	PFN_WOBJECT_CLIENTFILE m_pfnOnClientLoad;
	PFN_WOBJECT_CLIENTFILE m_pfnOnClientSave;
	PFN_WOBJECT_INTERSECTLINE m_pfnOnIntersectLine;
	PFN_WOBJECT_PHYSICSEVENT m_pfnOnPhysicsEvent;

	constexpr MRTC_RuntimeClass_WObject(const char* _pName, int32 _Size, uint32 _Flags, PFN_MRTC_CreateObject _pfnCreate,
		MRTC_RuntimeClass* _pParent, const char* _pFile, int _Line, PFN_WOBJECT_INCLUDECLASS _p0,
		PFN_WOBJECT_INCLUDETEMPLATE _p1, PFN_WOBJECT_CLIENTSTEP _p2, PFN_WOBJECT_CLIENTSTEP _p3,
		PFN_WOBJECT_CLIENTSTEP _p4, PFN_WOBJECT_CLIENTPREDICT _p5, PFN_WOBJECT_CLIENTRENDER _p6,
		PFN_WOBJECT_CLIENTMESSAGE _p7, PFN_WOBJECT_CLIENTNETMSG _p8, PFN_WOBJECT_CLIENTUPDATE _p9,
		PFN_WOBJECT_CLIENTRENDER _p10, PFN_WOBJECT_CLIENTPRECACHECLASS _p11, PFN_WOBJECT_CLIENTFILE _p12,
		PFN_WOBJECT_CLIENTFILE _p13, PFN_WOBJECT_INTERSECTLINE _p14, PFN_WOBJECT_PHYSICSEVENT _p15)
		: MRTC_RuntimeClass(_pName, _Size, _Flags, _pfnCreate, _pParent, _pFile, _Line), m_pfnOnIncludeClass(_p0),
		  m_pfnOnIncludeTemplate(_p1), m_pfnOnClientCreate(_p2), m_pfnOnClientExecute(_p3), m_pfnOnClientRefresh(_p4),
		  m_pfnOnClientPredict(_p5), m_pfnOnClientRender(_p6), m_pfnOnClientMessage(_p7), m_pfnOnClientNetMsg(_p8),
		  m_pfnOnClientUpdate(_p9), m_pfnOnClientPrecache(_p10), m_pfnOnClientPrecacheClass(_p11),
		  m_pfnOnClientLoad(_p12), m_pfnOnClientSave(_p13), m_pfnOnIntersectLine(_p14), m_pfnOnPhysicsEvent(_p15)
	{
	}

	// The world-object record of a runtime class, or null when the class is not a
	// world-object class (its parent chain does not reach CWObject).
	static MRTC_RuntimeClass_WObject* FromRuntimeClass(MRTC_RuntimeClass* _pRTC);
};

enum
{
	MRTC_CLASSFLAGS_WOBJECT = 0x100,
};

// In the class body of a world-object class.
#define MRTC_DECLARE_WOBJECT                                                                    \
public:                                                                                         \
	static MRTC_RuntimeClass_WObject m_RuntimeClass;                                            \
	static MRTC_RuntimeClass* GetThisRuntimeClass() { return &m_RuntimeClass; }                 \
	MRTC_RuntimeClass* MRTC_GetRuntimeClass() const override { return &m_RuntimeClass; }        \
	static CReferenceCount* MRTC_CreateObject()

// After the member definitions, at namespace scope in the class's source unit. The
// factory opens a profiling scope named after the class and neither counts the object
// as a dynamic instance nor marks it factory-made.
#define MRTC_IMPLEMENT_DYNAMIC_WOBJECT(Class, Parent)                                            \
	CReferenceCount* Class::MRTC_CreateObject()                                                 \
	{                                                                                           \
		MRTC_ProfileScope Scope(#Class);                                                        \
		return new Class;                                                                       \
	}                                                                                           \
	constinit MRTC_RuntimeClass_WObject Class::m_RuntimeClass(#Class, int32(sizeof(Class)),    \
		MRTC_CLASSFLAGS_WOBJECT, &Class::MRTC_CreateObject, &Parent::m_RuntimeClass, "WClass.h", __LINE__, \
		&Class::OnIncludeClass, &Class::OnIncludeTemplate, &Class::OnClientCreate, &Class::OnClientExecute, \
		&Class::OnClientRefresh, &Class::OnClientPredict, &Class::OnClientRender, &Class::OnClientMessage, \
		&Class::OnClientNetMsg, &Class::OnClientUpdate, &CWObject::OnClientPrecache, &Class::OnClientPrecacheClass, \
		&Class::OnClientLoad, &Class::OnClientSave, &Class::OnIntersectLine, &Class::OnPhysicsEvent); \
	static MRTC_ClassRegistrar g_MRTC_Registrar_##Class(&Class::m_RuntimeClass)

// ---------------------------------------------------------------------------------
// CWObject: the server half of every world object.
// ---------------------------------------------------------------------------------
class CWObject : public CWObject_CoreData
{
	MRTC_DECLARE_WOBJECT;

public:
	char m_Name[16];            // at most 15 characters; set through the world's Object_SetName
	uint16 m_iNameTree;         // low 15 bits: the index as filed in the server's name tree
	void* m_pNameNode;          // the node in the server's name tree, not owned
	CStr m_TemplateName;
	CStr m_ParentName;          // PARENT, translated
	int32 m_ServerWord;         // the world server's, while it builds updates and saves
	int32 m_GUID;
	uint32 m_ServerFlags;       // bits of "s0" to "s7"
	int32 m_NextRefresh;        // game tick of the next refresh
	CStr m_TargetName;          // TARGET, translated
	spCWO_PhysicsState m_spTempPhysState;
	uint16 m_IntersectNotifyFlags;
	int16 m_iOwner;
	CWorld_Server* m_pWServer;  // not owned; null until the world sets it

	CWObject();
	~CWObject();

	CStr GetDump(CMapData* _pMapData, int _Flags = 0) override;
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;

	virtual CWO_PhysicsState* OnInitTempPhysState();
	virtual void ClearTempPhysState();
	virtual int TranslateObjectFlags(const CStr& _Text);
	virtual int TranslatePhysFlags(const CStr& _Text);
	// Parses one primitive text into _pState ("Too many physics primitives.", "Invalid
	// primtive: %s"). Safe on any text.
	virtual void Phys_AddPrimitive(const CStr& _Text, CWO_PhysicsState* _pState);
	virtual void SetTemplateName(CStr _Name);
	virtual void OnEvalKey(const CRegistry* _pKey);
	virtual void OnCreate();
	virtual void OnFinishEvalKeys();
	virtual void OnInitInstance(int _Param0, int _Param1);
	// The creation arguments of Object_Create_Args, valid for the length of the call.
	// The base hands the first (cut to 32 bits) and the count to OnInitInstance.
	virtual void OnInitInstance_Args(const mint* _pArgs, int _nArgs);
	virtual void OnTransform(const CMat4Dfp32& _Mat);
	virtual void OnReservedHook(int _Param);
	virtual void OnSpawnWorld();
	virtual void OnFinishSpawnWorld();
	virtual void OnDestroy();
	virtual mint OnMessage(const CWObject_Message& _Msg);
	// The core delta record against the client's copy (see CWObject_CoreData_
	// CreateClientUpdate) into _pData, which has room for _Capacity bytes; a writer never
	// writes past them and throws "Temporary buffer overrun. Possible stack-trashing."
	// when its record would not fit. _pClientEntry is the server's two words for this
	// client and object (extra client flags, pending dirty bits). Answers the size, 0
	// when the copy is equal.
	virtual int OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld, uint8* _pData,
		int _Capacity, int _Flags);
	virtual void OnRefresh();
	virtual CWObject* GetInterfaceAI();

	// Both sound slots to 0 (not marked dirty), then destroyed through the world server.
	void Destroy();

	// The map data of the object's world, or null without a world.
	CMapData* GetMapData() const;

	// Include helpers of OnIncludeTemplate handlers: the value of the key _pKey of _pReg
	// registered as a model, sound, class or animation (text before the first ":").
	static void IncludeModelFromKey(const char* _pKey, CRegistry* _pReg, CMapData* _pMapData);
	static void IncludeSoundFromKey(const char* _pKey, CRegistry* _pReg, CMapData* _pMapData);
	static void IncludeClassFromKey(const char* _pKey, CRegistry* _pReg, CMapData* _pMapData);
	static void IncludeAnimFromKey(const char* _pKey, CRegistry* _pReg, CMapData* _pMapData);

	// The sixteen default client handlers.
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientCreate(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientPredict(CWObject_Client* _pObj, CWorld_Client* _pWClient, int _Mode, int _iFrame, int _Param);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	static void OnClientNetMsg(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CNetMsg& _Msg);
	static int OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes);
	static void OnClientPrecache(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	static void OnClientPrecacheClass(CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	static void OnClientLoad(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile, CMapData* _pMapData,
		int _Flags);
	static void OnClientSave(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile, CMapData* _pMapData,
		int _Flags);
	static bool OnIntersectLine(CWObject_CoreData* _pObj, CWorld_PhysState* _pPhysState, const CVec3Dfp32& _p0,
		const CVec3Dfp32& _p1, int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pCollisionInfo);
	static int OnPhysicsEvent(CWObject_CoreData* _pObj, CWObject_CoreData* _pObjOther, CWorld_PhysState* _pPhysState,
		int _Event, fp32 _Time, fp32 _dTime, void* _pData, CCollisionInfo* _pCollisionInfo);

protected:
	// The dump of a failed placement key, written to the system log.
	void LogPlacementFailure(const char* _pWhat);
};

typedef TPtr<CWObject> spCWObject;

#endif
