// Auto-variable client data. A client-data class derives from CReferenceCount and then
// CAutoVarContainer; each replicated member is an auto variable that sets its group's
// bit of the container's dirty mask when it changes. A client update carries only the
// groups that changed, behind a variable-length copy of the mask; a saved client state
// holds every variable.
//
// An auto variable takes exactly the storage of its value: it finds the container's
// mask from its own address and its fixed place in the class. A class declares them
// between AUTOVAR_SETCLASS and the serialiser list:
//
//     class CMyClientData : public CReferenceCount, public CAutoVarContainer
//     {
//         AUTOVAR_SETCLASS(CMyClientData);
//     public:
//         AUTOVAR(int32, m_Health, 0);
//         AUTOVAR(CVec3Dfp32, m_Target, 1);
//         AUTOVAR_PACK_BEGIN
//         AUTOVAR_PACK_VAR(m_Health)
//         AUTOVAR_PACK_VAR(m_Target)
//         AUTOVAR_PACK_END
//     };
//
// Values: int8, int16, int32 (initially 0), fp32 and CVec3Dfp32 (set by the class),
// CMat4Dfp32 (rotation as a quaternion and the translation: 28 bytes), and class values
// with AutoVar_PackValue / AutoVar_UnpackValue / AutoVar_PackedSize of their own.
#ifndef WOBJ_AUTOVAR_H
#define WOBJ_AUTOVAR_H

#include "MMath.h"
#include "MRTC_Exception.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

class CMapData;
class CCFile;

// Operations of AutoVar_Serialize.
enum
{
	AUTOVAR_OP_PACK = 0,     // argument: CAutoVarCursor*
	AUTOVAR_OP_UNPACK = 1,   // argument: CAutoVarCursor*
	AUTOVAR_OP_COPY = 2,     // argument: another object of the same class
	AUTOVAR_OP_FULLMASK = 3, // argument: int32* that every variable's bit is ORed into
	AUTOVAR_MAXRECORD = 4096, // saved-state record, mask included
};

// A byte cursor with the end of its buffer. Packing past the end throws "Write-buffer
// too small"; unpacking past it throws "Corrupt client data.".
class CAutoVarCursor
{
public:
	uint8* m_pPos;
	const uint8* m_pEnd;
	// Set while an unpack only checks that the bytes hold what the mask promises: the
	// values are read and dropped (a class value's own unpack must do the same).
	bool m_bDry;

	CAutoVarCursor(uint8* _pPos, const uint8* _pEnd) : m_pPos(_pPos), m_pEnd(_pEnd), m_bDry(false) {}
	uint8* Take(size_t _n, bool _bWrite)
	{
		if (size_t(m_pEnd - m_pPos) < _n)
		{
			if (_bWrite)
				ThrowError_static("CAutoVarContainer::AutoVar_Write", "Write-buffer too small");
			ThrowError_static("CAutoVarContainer::AutoVar_Unpack", "Corrupt client data.");
		}
		uint8* p = m_pPos;
		m_pPos += _n;
		return p;
	}
};

// How each value kind packs, compares and copies.
template <class T, class = void>
struct TAutoVarCodec
{
	// Class values: their own operations.
	static void Pack(const T& _v, CAutoVarCursor& _c, CMapData* _pMapData) { _v.AutoVar_PackValue(_c, _pMapData); }
	static void Unpack(T& _v, CAutoVarCursor& _c, CMapData* _pMapData) { _v.AutoVar_UnpackValue(_c, _pMapData); }
	static bool Equal(const T& _a, const T& _b) { return _a == _b; }
};

template <class T>
struct TAutoVarCodec<T, std::enable_if_t<std::is_arithmetic_v<T>>>
{
	static void Pack(const T& _v, CAutoVarCursor& _c, CMapData*) { StoreLE(_c.Take(sizeof(T), true), _v); }
	static void Unpack(T& _v, CAutoVarCursor& _c, CMapData*)
	{
		const T v = LoadLE(_c.Take(sizeof(T), false));
		if (!_c.m_bDry)
			_v = v;
	}
	static bool Equal(const T& _a, const T& _b)
	{
		if constexpr (std::is_floating_point_v<T>)
			return memcmp(&_a, &_b, sizeof(T)) == 0 || _a == _b;
		else
			return _a == _b;
	}
	static void StoreLE(uint8* _p, T _v)
	{
		std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>, int32, T>> u;
		static_assert(sizeof(u) == sizeof(T));
		memcpy(&u, &_v, sizeof(T));
		for (size_t i = 0; i < sizeof(T); i++)
			_p[i] = uint8(u >> (8 * i));
	}
	static T LoadLE(const uint8* _p)
	{
		std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>, int32, T>> u = 0;
		for (size_t i = 0; i < sizeof(T); i++)
			u |= decltype(u)(decltype(u)(_p[i]) << (8 * i));
		T v;
		memcpy(&v, &u, sizeof(T));
		return v;
	}
};

template <>
struct TAutoVarCodec<CVec3Dfp32>
{
	static void Pack(const CVec3Dfp32& _v, CAutoVarCursor& _c, CMapData* _pMapData)
	{
		for (int i = 0; i < 3; i++)
			TAutoVarCodec<fp32>::Pack(_v[i], _c, _pMapData);
	}
	static void Unpack(CVec3Dfp32& _v, CAutoVarCursor& _c, CMapData* _pMapData)
	{
		for (int i = 0; i < 3; i++)
			TAutoVarCodec<fp32>::Unpack(_v[i], _c, _pMapData);
	}
	static bool Equal(const CVec3Dfp32& _a, const CVec3Dfp32& _b) { return _a[0] == _b[0] && _a[1] == _b[1] && _a[2] == _b[2]; }
};

template <>
struct TAutoVarCodec<CMat4Dfp32>
{
	static void Pack(const CMat4Dfp32& _v, CAutoVarCursor& _c, CMapData* _pMapData);
	static void Unpack(CMat4Dfp32& _v, CAutoVarCursor& _c, CMapData* _pMapData);
	static bool Equal(const CMat4Dfp32& _a, const CMat4Dfp32& _b) { return _a.AlmostEqual(_b, 0.0001f); }
};

// ---------------------------------------------------------------------------------
// CAutoVarContainer
// ---------------------------------------------------------------------------------
class CAutoVarContainer
{
public:
	int32 m_AutoVar_DirtyMask;

	CAutoVarContainer() : m_AutoVar_DirtyMask(0) {}
	virtual ~CAutoVarContainer() {}

	// Generated from the class's list of auto variables; the base does nothing.
	virtual void AutoVar_Serialize(int _Op, int32 _Mask, void* _pArg, CMapData* _pMapData);

	// The dirty mask, which becomes 0.
	int32 AutoVar_TakeDirtyMask()
	{
		const int32 Mask = m_AutoVar_DirtyMask;
		m_AutoVar_DirtyMask = 0;
		return Mask;
	}
	// The mask (variable length) and the variables of its groups at the cursor, which
	// advances. An empty mask writes nothing and answers false. The cursor's end bounds
	// what is written ("Write-buffer too small").
	bool AutoVar_Pack(int32 _Mask, CAutoVarCursor& _Cursor, CMapData* _pMapData);
	// Reads a mask and the variables of its groups from a peer's bytes (the cursor's
	// end bounds them). A 0 mask answers false past its byte. A mask of more than 5
	// bytes, or values past the end, throw "Corrupt client data." and change no member.
	bool AutoVar_Unpack(CAutoVarCursor& _Cursor, CMapData* _pMapData);
	// The saved state: byte count N, the class's full mask, every variable. At most
	// 4096 bytes with the mask ("Write-buffer too small"; nothing is written then).
	void AutoVar_Write(CCFile* _pFile, CMapData* _pMapData);
	// Reads what AutoVar_Write wrote: a count above 4096 throws "Read-buffer too small",
	// one below 4 "Corrupt auto-variable record."; the variables stay as they were.
	void AutoVar_Read(CCFile* _pFile, CMapData* _pMapData);

	// The variable-length mask: 7 bits a byte, least significant first, bit 7 when
	// another byte follows.
	static void WriteMask(uint32 _Mask, CAutoVarCursor& _Cursor);
	static uint32 ReadMask(CAutoVarCursor& _Cursor);
};

// One auto variable: the value and nothing else. TLocate finds the container.
template <class TVal, int TBit, class TLocate>
class TAutoVar
{
	static_assert(TBit >= 0 && TBit < 16, "auto variables use dirty bits 0 to 15");

protected:
	TVal m_Value;

	CAutoVarContainer* Container() { return TLocate::Container(static_cast<TLocate*>(this)); }

public:
	typedef TVal CValue;
	enum { BIT = TBit };

	TAutoVar() : m_Value() {}

	// A new value sets the group's bit; an equal one changes nothing.
	const TVal& operator=(const TVal& _v)
	{
		if (!TAutoVarCodec<TVal>::Equal(m_Value, _v))
		{
			m_Value = _v;
			MarkDirty();
		}
		return m_Value;
	}
	void MarkDirty() { Container()->m_AutoVar_DirtyMask |= int32(1) << TBit; }
	operator const TVal&() const { return m_Value; }
	const TVal& Get() const { return m_Value; }
	// For members changed in place; MarkDirty afterwards.
	TVal& Edit() { return m_Value; }

	// One step of the serialiser for this variable.
	void AutoVar_Step(int _Op, int32 _Mask, void* _pArg, CMapData* _pMapData, const TAutoVar* _pOther)
	{
		switch (_Op)
		{
		case AUTOVAR_OP_PACK:
			if (_Mask & (int32(1) << TBit))
				TAutoVarCodec<TVal>::Pack(m_Value, *static_cast<CAutoVarCursor*>(_pArg), _pMapData);
			break;
		case AUTOVAR_OP_UNPACK:
			if (_Mask & (int32(1) << TBit))
				TAutoVarCodec<TVal>::Unpack(m_Value, *static_cast<CAutoVarCursor*>(_pArg), _pMapData);
			break;
		case AUTOVAR_OP_COPY:
			if (_pOther)
				m_Value = _pOther->m_Value;
			break;
		case AUTOVAR_OP_FULLMASK:
			*static_cast<int32*>(_pArg) |= int32(1) << TBit;
			break;
		default:
			break;
		}
	}
};

// The member's offset in its class (a class with virtual functions: the compilers
// this tree builds with lay its members out at fixed offsets).
#define ZDK_AUTOVAR_OFFSETOF(Class, Member)                                                                \
	([]() {                                                                                                 \
		_Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") constexpr size_t Offset = \
			offsetof(Class, Member);                                                                        \
		_Pragma("GCC diagnostic pop") return Offset;                                                       \
	}())

#define AUTOVAR_SETCLASS(Class) typedef Class ThisAutoVarClass

#define AUTOVAR(TValue, Name, Bit)                                                                            \
	struct Type_##Name : public TAutoVar<TValue, Bit, Type_##Name>                                            \
	{                                                                                                         \
		using TAutoVar<TValue, Bit, Type_##Name>::operator=;                                                  \
		static CAutoVarContainer* Container(Type_##Name* _p)                                                  \
		{                                                                                                     \
			return static_cast<CAutoVarContainer*>(                                                           \
				reinterpret_cast<ThisAutoVarClass*>(reinterpret_cast<char*>(_p) - ZDK_AUTOVAR_OFFSETOF(ThisAutoVarClass, Name))); \
		}                                                                                                     \
	} Name

#define AUTOVAR_PACK_BEGIN                                                                                   \
	void AutoVar_Serialize(int _Op, int32 _Mask, void* _pArg, CMapData* _pMapData) override                  \
	{                                                                                                         \
		const ThisAutoVarClass* pOther = (_Op == AUTOVAR_OP_COPY) ? static_cast<const ThisAutoVarClass*>(_pArg) : nullptr; \
		if (_Op < AUTOVAR_OP_PACK || _Op > AUTOVAR_OP_FULLMASK)                                               \
			return;

#define AUTOVAR_PACK_VAR(Name) Name.AutoVar_Step(_Op, _Mask, _pArg, _pMapData, pOther ? &pOther->Name : nullptr);

#define AUTOVAR_PACK_END }

#endif
