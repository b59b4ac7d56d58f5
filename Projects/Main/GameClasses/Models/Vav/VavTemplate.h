// The ".vav" template format's element side: the factory that turns the "Type" of an
// emitter or modifier entry into an object, the table of element names and parameter
// counts, and CVavElement, the editing wrapper that stores one element back into a
// registry in the form the section loaders (CVavSystem::load*) read.
//
// An element entry: "Type" (integer), "Params" (text, handed to the element, which
// ignores it) and "Envelopes", one child per parameter in parameter order, each with
// "Type" (1 constant, 2 periodic), "ParamIndex" (written, not read: the loader takes
// the child's position) and "Params" (the envelope's text).
#ifndef VAV_TEMPLATE_H
#define VAV_TEMPLATE_H

#include "MRTC_Str.h"
#include "MRTC_Types.h"

class CRegistry;

namespace vav
{

class CVavDirEmitter;
class CVavEnvelope;
class CVavModifier;
class CVavPosEmitter;

// One row of the factory: type number, the name the writer uses, parameter count.
class CVavElementType
{
public:
	int32 m_Type;
	const char* m_pName;
	int32 m_nParams;
};

// The sixteen element types, modifiers 0-10 then the position emitters 1001-1003 and
// the direction emitters 2001-2002.
extern const CVavElementType g_lVavElementTypes[16];
// The row of a type number, or null.
const CVavElementType* FindElementType(int32 _Type);

class CVavElement
{
public:
	int32 m_Type;
	CStr m_Name;
	CVavModifier* m_pModifier;     // owned; at most one of the three is set
	CVavPosEmitter* m_pPosEmitter; // owned
	CVavDirEmitter* m_pDirEmitter; // owned

	CVavElement();
	~CVavElement();
	CVavElement(const CVavElement&) = delete;
	CVavElement& operator=(const CVavElement&) = delete;

	// A new element of the type, every parameter a constant 0: a CVavModifier for
	// 0-10, a CVavPosEmitter for 1001-1003, a CVavDirEmitter for 2001-2002 (cast the
	// result by the range); null for any other number. The caller owns it.
	static void* createElement(int32 _Type);
	static CVavModifier* createModifier(int32 _Type);
	static CVavPosEmitter* createPosEmitter(int32 _Type);
	static CVavDirEmitter* createDirEmitter(int32 _Type);

	// Holds a new element of the type, named by the factory's element name and, for an
	// entry number other than 0, "_%d" of it (Attractor_2).
	void setType(int32 _Type, int32 _iEntry);
	// Replaces the envelope of one parameter (types 1 and 2; others change nothing).
	void setEnvelope(int32 _EnvType, int32 _iParam, const CStr& _Params);
	// The envelope of a parameter, or null.
	CVavEnvelope* getEnvelope(int32 _iParam) const;
	int32 getNumParams() const;
	// The held element's descriptor texts; "ERROR" when nothing is held.
	CStr getNames() const;
	CStr getKinds() const;
	CStr getRanges() const;
	CStr getFormat() const;
	void setParams(const CStr& _Params);
	// Stores the element as the last child of _pParent (a child of the same name is
	// taken out and reused), with "Type", "Params" and "Envelopes".
	void write(CRegistry* _pParent) const;

private:
	void release();
};

} // namespace vav

#endif
