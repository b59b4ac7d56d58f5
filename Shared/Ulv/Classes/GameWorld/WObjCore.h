// The world-object core: the physics description of an object (one collision
// primitive and its flags), the object message, the state that a server object and
// every client copy of it share (CWObject_CoreData), the client copy itself with its
// list node, and the client update delta record that carries one to the other.
//
// Everything here is plain data with small helpers. Server behaviour lives in
// CWObject (WClass.h); client behaviour in the handlers of each class's record.
#ifndef WOBJCORE_H
#define WOBJCORE_H

#include "MMath.h"
#include "MMath_Shapes.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

class CCFile;
class CMapData;
class CWorld_Client;
class CWorld_PhysState;
class CXR_AnimStateRec;
class CXR_ModelInstance;
class MRTC_RuntimeClass_WObject;

// ---------------------------------------------------------------------------------
// Flags
// ---------------------------------------------------------------------------------
enum
{
	// Object flags: what kind of object this is, and what it collides with.
	OBJECT_FLAGS_WORLD = 0x1,
	OBJECT_FLAGS_PHYSMODEL = 0x2,
	OBJECT_FLAGS_PHYSOBJECT = 0x4,
	OBJECT_FLAGS_PICKUP = 0x8,
	OBJECT_FLAGS_PLAYER = 0x10,
	OBJECT_FLAGS_CHARACTER = 0x20,
	OBJECT_FLAGS_PROJECTILE = 0x40,
	OBJECT_FLAGS_STATIC = 0x80,
	OBJECT_FLAGS_LIGHT = 0x100,
	OBJECT_FLAGS_SOUND = 0x200,
	OBJECT_FLAGS_TRIGGER = 0x400,
	OBJECT_FLAGS_FIGHTER = 0x800,
	OBJECT_FLAGS_NAVIGATION = 0x1000,
	OBJECT_FLAGS_POI = 0x2000,
	OBJECT_FLAGS_USE = 0x4000,

	// Physics flags of a physics state.
	OBJECT_PHYSFLAGS_ROTATION = 0x1,
	OBJECT_PHYSFLAGS_PUSHER = 0x2,
	OBJECT_PHYSFLAGS_PUSHABLE = 0x4,
	OBJECT_PHYSFLAGS_SLIDEABLE = 0x8,
	OBJECT_PHYSFLAGS_FRICTION = 0x10,
	OBJECT_PHYSFLAGS_PHYSMOVEMENT = 0x20,
	OBJECT_PHYSFLAGS_ROTFRICTION_SLIDE = 0x40,
	OBJECT_PHYSFLAGS_ROTFRICTION_ROT = 0x80,
	OBJECT_PHYSFLAGS_OFFSET = 0x100,
	OBJECT_PHYSFLAGS_ROTREFLECT = 0x200,
	OBJECT_PHYSFLAGS_ROTVELREFLECT = 0x400,
	OBJECT_PHYSFLAGS_OBJROTATION = 0x800,

	// Client flags (bits 0x10000 and above belong to each object class).
	CWO_CLIENTFLAGS_INVISIBLE = 0x1,
	CWO_CLIENTFLAGS_LINKINFINITE = 0x2,
	CWO_CLIENTFLAGS_NOUPDATE = 0x4,
	CWO_CLIENTFLAGS_NOREFRESH = 0x8,
	CWO_CLIENTFLAGS_PREDICT = 0x10,
	CWO_CLIENTFLAGS_HIGHPRECISION = 0x20,
	CWO_CLIENTFLAGS_HASHDIRTY = 0x40,
	CWO_CLIENTFLAGS_VELOCITY = 0x80,
	CWO_CLIENTFLAGS_SENDVELOCITY = 0x100,    // client updates carry the linear velocity
	CWO_CLIENTFLAGS_SENDROTVELOCITY = 0x200, // ... and the rotational velocity
	CWO_CLIENTFLAGS_DESTROYED = 0x800,       // the world server is destroying the object
	CWO_CLIENTFLAGS_VIEWCLIPLIST = 0x1000,   // offered to every view outside its visibility
	CWO_CLIENTFLAGS_ROTATEDVISBOX = 0x4000,  // the visibility box is enclosed through the full matrix

	// Dirty bits of the core state.
	CWO_DIRTYMASK_MODEL = 0x10,
	CWO_DIRTYMASK_SOUND = 0x20,
	CWO_DIRTYMASK_ANIM = 0x40,
	CWO_DIRTYMASK_DATA = 0x80,
	CWO_DIRTYMASK_CLIENTDATA = 0x200, // client copy: the last update carried a client-data block

	// Primitive types.
	OBJECT_PRIMTYPE_NONE = 0,
	OBJECT_PRIMTYPE_PHYSMODEL = 1,
	OBJECT_PRIMTYPE_SPHERE = 2,
	OBJECT_PRIMTYPE_BOX = 6,
	OBJECT_PRIMTYPE_POINT = 7,
};

// A number from outside data as an integer: truncated toward zero, limited to the
// 32-bit range first; not-a-number gives 0.
int32 WObj_TruncToInt(fp64 _v);

// The name tables of the flags, for CStr::TranslateFlags (null-terminated).
extern const char* g_lpObjectFlagNames[];
extern const char* g_lpPhysFlagNames[];
extern const char* g_lpClientFlagNames[];
extern const char* g_lpServerFlagNames[];

// ---------------------------------------------------------------------------------
// CWO_PhysicsPrim: one collision primitive, 12 bytes that are also its replicated form.
// ---------------------------------------------------------------------------------
class CWO_PhysicsPrim
{
public:
	int16 m_iPhysModel; // map index of the model, for type MODEL; 0 otherwise
	uint8 m_PrimType;   // OBJECT_PRIMTYPE_*
	uint8 m_Dim[3];     // SPHERE: [0] the radius; BOX: the half-extents
	int16 m_Offset[3];  // relative to the object, used with OBJECT_PHYSFLAGS_OFFSET

	// Type and model stored; sizes truncated to bytes and offsets to int16. A size above
	// 255 or an offset beyond 32767 warns on the console ("Invalid dim/offset") and is
	// stored truncated all the same.
	void Create(int _PrimType, int _iPhysModel, const CVec3Dfp32& _Dim, const CVec3Dfp32& _Offset);
	CVec3Dfp32 GetDim() const { return CVec3Dfp32(m_Dim[0], m_Dim[1], m_Dim[2]); }
	CVec3Dfp32 GetOffset() const { return CVec3Dfp32(m_Offset[0], m_Offset[1], m_Offset[2]); }
	// "PT %d, iModel %d, Dim %d,%d,%d, Ofs %s".
	CStr GetString() const;
	// Any of model, type, sizes or offsets differ.
	bool Differs(const CWO_PhysicsPrim& _Other) const;
	// The 12 bytes, little-endian.
	void Pack(uint8* _pOut) const;
	void Unpack(const uint8* _pIn);
};

// ---------------------------------------------------------------------------------
// CWO_PhysicsState: an object's physics: at most one primitive and five flag words.
// ---------------------------------------------------------------------------------
class CWO_PhysicsState : public CReferenceCount
{
public:
	enum
	{
		MAXPRIM = 1,
		DEFAULT_MEDIUMFLAGS = 11,
		HEADER_SIZE = 11, // replicated header: count as uint8, five int16 words
	};

	CWO_PhysicsPrim m_Prim[MAXPRIM];
	int16 m_nPrim;
	uint16 m_PhysFlags;
	uint16 m_MediumFlags;
	int16 m_iExclude;   // object this one does not collide with, -1 for none
	uint16 m_ObjectFlags;
	uint16 m_ObjectIntersectFlags;
	fp32 m_MoveSubdivisionSize; // the step size ("MSD")

	// No primitive, medium flags 11, no exclusion, object flags STATIC; the primitive's
	// bytes are zero.
	CWO_PhysicsState();
	CWO_PhysicsState(const CWO_PhysicsState& _Other);
	// One primitive at offset 0, no exclusion.
	CWO_PhysicsState(int _PrimType, int _PhysFlags, int _MediumFlags, const CVec3Dfp32& _Dim, int _ObjectFlags,
		int _IntersectFlags, int _iPhysModel);
	// Copies the count and that many primitives (a primitive beyond the count stays as
	// it was), the five flag words and the step size.
	CWO_PhysicsState& operator=(const CWO_PhysicsState& _Other);

	// Count, flags and exclusion to the defaults; primitive bytes kept; step size new.
	void Reset();
	// "Too many primitives." when one is present.
	void AddPhysicsPrim(const CWO_PhysicsPrim& _Prim);
	// 32 without a primitive; SPHERE min(32, max(1, radius)), BOX min(32, max(1,
	// smallest size)), POINT 10000, anything else 8.
	void UpdateMoveSubdivisionSize();
	// "Flg %.4x, MFlg %.8x, Excl %d, ObjFlg %.4x, %.4x, MSD %f" and ", PRIM: " with each
	// primitive's string.
	CStr GetString() const;

	bool HeaderDiffers(const CWO_PhysicsState& _Other) const;
	bool PrimDiffers(const CWO_PhysicsState& _Other) const { return m_Prim[0].Differs(_Other.m_Prim[0]); }
	void PackHeader(uint8* _pOut) const;
	// Count, flags and exclusion from 11 bytes; the step size is not recomputed.
	void UnpackHeader(const uint8* _pIn);

	// Saved forms: models by resource name (server objects; _pMapData resolves them and
	// may be null, which stores no model) or by index (client copies).
	void Write(CCFile* _pFile, CMapData* _pMapData) const;
	void Read(CCFile* _pFile, CMapData* _pMapData);
	void WriteIndexed(CCFile* _pFile) const;
	void ReadIndexed(CCFile* _pFile);
};

typedef TPtr<CWO_PhysicsState> spCWO_PhysicsState;

// ---------------------------------------------------------------------------------
// CWObject_Message: the one record every object message travels in. Copied by value;
// the data pointer is borrowed from the sender for the length of a synchronous send.
// The two pointer parameters carry what a message passes as an address; only code
// sets them, never a message built from text, and a receiver that finds its pointer
// null answers 0.
// ---------------------------------------------------------------------------------
class CWObject_Message
{
public:
	int32 m_Msg;
	int32 m_Param0;
	int32 m_Param1;
	int16 m_iSender; // -1 for none
	int16 m_Reason;  // the extra small parameter, 0 by default
	CVec3Dfp32 m_VecParam0;
	CVec3Dfp32 m_VecParam1;
	void* m_pData;   // not owned
	int32 m_DataSize;
	void* m_pParam0; // an address in place of the first parameter, null by default
	void* m_pParam1; // an address in place of the second parameter

	CWObject_Message();
	CWObject_Message(int32 _Msg, int32 _Param0 = 0, int32 _Param1 = 0, int16 _iSender = -1, int16 _Reason = 0,
		const CVec3Dfp32& _VecParam0 = CVec3Dfp32(0.0f, 0.0f, 0.0f), const CVec3Dfp32& _VecParam1 = CVec3Dfp32(0.0f, 0.0f, 0.0f),
		void* _pData = nullptr, int32 _DataSize = 0);
};

enum
{
	OBJSYSMSG_COLLISION = 2,
	OBJSYSMSG_GETCAMERA = 0x20,
	OBJSYSMSG_GETANIMSTATE = 0x21,
	OBJSYSMSG_GETVIEWPORT = 0x24,
	OBJSYSMSG_DESTROY = 0x30,
	OBJSYSMSG_PLAYSOUND = 0x31,
	OBJSYSMSG_PRECACHEMESSAGE = 0x32,
	OBJSYSMSG_SETSOUND = 0x33,
	OBJSYSMSG_GETDEBUGSTRING = 0x34,
	OBJSYSMSG_SETMODEL = 0x35,
	OBJSYSMSG_TELEPORTOBJECT = 0x38,
	OBJSYSMSG_GETFOV = 0x112,
};

// ---------------------------------------------------------------------------------
// CWObject_CoreData: the state a server object and each client copy share.
// ---------------------------------------------------------------------------------
class CWObject_CoreData : public CReferenceCount
{
public:
	enum
	{
		NUMMODELS = 3,
		NUMSOUNDS = 2,
		NUMDATA = 8,
		NUMCLIENTOBJ = 3,
	};

	CWO_PhysicsState m_PhysState;
	CBox3Dfp32 m_PhysAbsBoundBox;   // world box of the primitive, kept by the physics state
	CAxisRotfp32 m_PhysRotVelocity; // rotation per tick
	CVec3Dfp32 m_PhysVelocity;      // movement per tick
	int8 m_VisBoundBox[6];          // local box in units of 8: minimum x, y, z, maximum x, y, z
	CMat4Dfp32 m_Pos;               // local matrix (relative to the parent, or world without one)
	CMat4Dfp32 m_LinkedPos;         // world matrix
	CMat4Dfp32 m_LastPos;           // previous world matrix
	int16 m_iObjectParent;
	int16 m_iObjectChild;
	int16 m_iObjectChildPrev;
	int16 m_iObjectChildNext;
	MRTC_RuntimeClass_WObject* m_pRTC; // client copies: the class record; Clear keeps it
	uint32 m_ClientFlags;
	int32 m_iObject;
	uint32 m_DirtyMask;
	int16 m_iClass;                 // map index of the class resource; 0 = no object
	int16 m_iModel[NUMMODELS];
	fp32 m_CreationGameTick;        // the animation base tick
	int16 m_iAnim0;
	int16 m_iAnim1;
	int16 m_iAnim2;
	int16 m_iSound[NUMSOUNDS];
	int32 m_Data[NUMDATA];
	fp32 m_MoveParam[3];            // read by the physics movement; 0.4, 0, 0 after Clear
	TPtr<CReferenceCount> m_lspClientObj[NUMCLIENTOBJ];

	CWObject_CoreData();
	// The assignment of the server's per-client copy: everything but the client-data
	// slots.
	CWObject_CoreData(const CWObject_CoreData& _Other);
	CWObject_CoreData& operator=(const CWObject_CoreData& _Other);

	// Zeroes the state, identity matrices, unlinked, default physics, movement
	// parameters 0.4, 0, 0, client-data slots released. The physics box, the
	// primitive's bytes and the class record stay.
	virtual void Clear();
	// "(%-24s), Obj %3.d, ..." followed by the position and the linked position.
	virtual CStr GetDump(CMapData* _pMapData, int _Flags = 0);
	// The saved-game form; models and sounds by resource name.
	virtual void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0);
	virtual void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0);

	// Writable slots mark the state dirty.
	void SetModel(int _iSlot, int _iModel);
	void SetSound(int _iSlot, int _iSound);

	fp32 GetAnimTick(CWorld_PhysState* _pWorld) const;
	void SetAnimTick(CWorld_PhysState* _pWorld, fp32 _Ticks);

	CBox3Dfp32 GetVisBoundBox() const;
	// Minimum round(v / 8 - 0.5), maximum round(v / 8 + 0.5), both limited to -128..127.
	void SetVisBoundBox(const CBox3Dfp32& _Box);
	CBox3Dfp32 GetAbsVisBoundBox() const;
	// Rotation of the rotational velocity (identity for |angle| <= 0.0001), translation
	// the linear velocity; with _t the angle and translation scaled.
	CMat4Dfp32 GetVelocityMatrix() const;
	CMat4Dfp32 GetVelocityMatrix(fp32 _t) const;

	// The position, linked position and previous position, as the dumps write them.
	static CStr MatrixText(const CMat4Dfp32& _Mat);
};

typedef TPtr<CWObject_CoreData> spCWObject_CoreData;

// ---------------------------------------------------------------------------------
// TLinkSP: the node by which a list holds its elements; the next link keeps the next
// element alive.
// ---------------------------------------------------------------------------------
template <class T>
class TLinkSP
{
public:
	TLinkSP* m_pPrev;
	TPtr<T> m_spNext;

	TLinkSP() : m_pPrev(nullptr) {}
	virtual ~TLinkSP() {}
	// The element that holds the node; the base has none.
	virtual T* GetThis();

	// Takes the node out of its list; a node in no list is left as it is.
	void Unlink()
	{
		TPtr<T> spKeep = GetThisSafe();
		TLinkSP* pNext = m_spNext.Get() ? static_cast<TLinkSP*>(m_spNext.Get()) : nullptr;
		if (m_pPrev)
			m_pPrev->m_spNext = m_spNext;
		if (pNext)
			pNext->m_pPrev = m_pPrev;
		m_pPrev = nullptr;
		m_spNext = nullptr;
	}
	// Links _pElem after this node.
	void LinkAfter(T* _pElem)
	{
		TLinkSP* pNode = static_cast<TLinkSP*>(_pElem);
		pNode->Unlink();
		pNode->m_spNext = m_spNext;
		if (m_spNext.Get())
			static_cast<TLinkSP*>(m_spNext.Get())->m_pPrev = pNode;
		pNode->m_pPrev = this;
		m_spNext = _pElem;
	}

private:
	// The element, held for the length of an unlink when a previous node holds it (a
	// list's head is held by no node and may be no element at all).
	TPtr<T> GetThisSafe() { return m_pPrev ? TPtr<T>(GetThis()) : TPtr<T>(); }
};

[[noreturn]] void TLinkSP_ThrowPure();

template <class T>
T* TLinkSP<T>::GetThis()
{
	TLinkSP_ThrowPure();
}

// ---------------------------------------------------------------------------------
// CWObject_Client: the client world's copy of one object.
// ---------------------------------------------------------------------------------
class CWObject_Client : public CWObject_CoreData, public TLinkSP<CWObject_Client>
{
public:
	int32 m_UpdateSlot[2];
	int16 m_UpdateCount[2];
	uint8 m_ClientFlags2[2];
	// The copy the client shows for this object's index: 0 the head itself, n the
	// n-th copy down the chain (read on the head only).
	uint8 m_iActiveClientCopy;
	TPtr<CXR_ModelInstance> m_lspModelInstances[NUMMODELS];

	CWObject_Client();
	CWObject_Client(const CWObject_Client& _Other);
	~CWObject_Client();
	CWObject_Client& operator=(const CWObject_Client& _Other);

	CWObject_Client* GetThis() override { return this; }
	// The core's Clear, the two flags cleared and the copy taken out of its list.
	void Clear() override;

	// The model instance of slot _iSlot for its current model index (released when the
	// map data has no model).
	void RefreshModelInstance(int _iSlot, CWorld_Client* _pWorld);
	// The render and animation state of model _iModel (0-2): time from the animation
	// base tick and the frame fraction, ANIM0 and ANIM1, ANIM2 x 0.05 as the further
	// value, client-data slot _iModel and the model's instance.
	CXR_AnimStateRec GetDefaultAnimState(CWorld_Client* _pWorld, int _iModel);

	// The client-copy form: physics state by index, object and class index, models and
	// sounds as indices.
	void OnClientLoad(CCFile* _pFile);
	void OnClientSave(CCFile* _pFile);

	// Applies a client update record of at most _nBytes bytes and answers the bytes it
	// consumed. A record the bytes cannot hold, or a physics header with more than one
	// primitive, throws "Corrupt client update." with the copy unchanged. Safe on
	// untrusted input.
	static int AddDeltaUpdate(CWObject_Client* _pObj, CWorld_Client* _pWorld, const uint8* _pData, int _nBytes);
	// The class index a record carries (object present and class bit set), else 0;
	// "Corrupt client update." when the flag chain runs past _nBytes.
	static int GetUpdatedClass(const uint8* _pData, int _nBytes);
};

typedef TPtr<CWObject_Client> spCWObject_Client;

class CWObject_ClientExecute : public CWObject_Client
{
public:
	void Clear() override { CWObject_Client::Clear(); }
};

// ---------------------------------------------------------------------------------
// Client update delta records
// ---------------------------------------------------------------------------------
enum
{
	CWO_CLIENTUPDATE_MAXSIZE = 256, // room an update writer's buffer must have

	CWO_CLIENTUPDATE_OBJMASK = 0x7FF,
	CWO_CLIENTUPDATE_EXIST = 0x800,
	CWO_CLIENTUPDATE_CLASS = 0x1000,
	CWO_CLIENTUPDATE_DELTAPOS = 0x2000,
	CWO_CLIENTUPDATE_ROTATION = 0x4000,
	CWO_CLIENTUPDATE_E1 = 0x8000,

	CWO_CLIENTUPDATE_E1_FULLPRECISION = 0x1,
	CWO_CLIENTUPDATE_E1_VELOCITY = 0x2,
	CWO_CLIENTUPDATE_E1_ROTVELOCITY = 0x4,
	CWO_CLIENTUPDATE_E2_ANIMTICK = 0x1,
	CWO_CLIENTUPDATE_E2_ANIM0 = 0x2,
	CWO_CLIENTUPDATE_E2_ANIM1 = 0x4,
	CWO_CLIENTUPDATE_E2_ANIM2 = 0x8,
	CWO_CLIENTUPDATE_E2_MODEL0 = 0x10,
	CWO_CLIENTUPDATE_E2_ABSPOS = 0x20,
	CWO_CLIENTUPDATE_E2_RESET = 0x40,
	CWO_CLIENTUPDATE_E3_CLIENTFLAGS = 0x1,
	CWO_CLIENTUPDATE_E3_MODELS = 0x2,
	CWO_CLIENTUPDATE_E3_CLIENTDATA = 0x4,
	CWO_CLIENTUPDATE_E3_CALLERFLAG = 0x8,
	CWO_CLIENTUPDATE_E3_SOUND0 = 0x10,
	CWO_CLIENTUPDATE_E3_SOUND1 = 0x20,
	CWO_CLIENTUPDATE_E3_DATA0 = 0x40,
	CWO_CLIENTUPDATE_E5_PHYSHEADER = 0x1,
	CWO_CLIENTUPDATE_E5_PHYSPRIM = 0x2,
	CWO_CLIENTUPDATE_E5_VISBOX = 0x10,
	CWO_CLIENTUPDATE_E5_MOVEPARAMS = 0x20,
	CWO_CLIENTUPDATE_E5_LINKS = 0x40,
	CWO_CLIENTUPDATE_EXT_NEXT = 0x80,
};

// The base delta record of _pObj against the client's copy _pCopy (cleared when the
// class changed) into _pOut (room for CWO_CLIENTUPDATE_MAXSIZE bytes). _ExtraClientFlags
// is OR-ed into the client flags sent; _Flags bit 0 announces a client-data block, bit
// 1 the caller flag. Answers the bytes written, 0 when nothing changed.
int CWObject_CoreData_CreateClientUpdate(const CWObject_CoreData* _pObj, uint32 _ExtraClientFlags,
	CWObject_CoreData* _pCopy, uint8* _pOut, int _Flags);

#endif
