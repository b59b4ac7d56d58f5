// The surface context "SYSTEM.SURFACECONTEXT": the process-wide registry that the
// system object creates by class name at start-up. It keeps the registry of
// vertex-buffer operators: surface layers name their operators by text, and the
// context turns each name into a small operator ID once, creating the operator object
// ("CXR_VBOperator_" + name) on first use. ID 0 is the null operator "$$$$void$$$$";
// IDs are only appended, never reused, until Create starts over.
//
// Main thread only; no locks.
#ifndef XRSURFACECONTEXT_H
#define XRSURFACECONTEXT_H

#include "MDA_Vector.h"
#include "MRTC_Str.h"
#include "Mrtc.h"
#include "XRVBOperator.h"

class CXR_SurfaceContext : public CReferenceCount
{
	MRTC_DECLARE;

protected:
	TList_Vector<spCXR_VBOperator> m_lspVBOperators; // index = operator ID; entry 0 null
	TList_Vector<CStr> m_lVBOperatorNames;           // the name each ID was asked for

	void ResetOperators();

public:
	// Ready for use at once: construction leaves the state Create gives, so an object
	// created by class name can be registered straight away.
	CXR_SurfaceContext();
	~CXR_SurfaceContext();

	// Resets the registry; operator IDs handed out before become invalid.
	virtual void Create();

	// The operator ID for _pName: the first registered name equal to it ignoring case,
	// else a new ID for a newly created "CXR_VBOperator_" + name (a class of another
	// kind is stored as a null operator under its ID). A name no class answers gives 0
	// and one console warning per name for the life of the process. A null name is
	// treated as empty.
	virtual int VBOperator_GetOperatorID(const char* _pName);
	// The operator of an ID, or null for ID 0, a null entry and any ID out of range.
	virtual CXR_VBOperator* VBOperator_GetOperator(int _iOperator);
	// Number of operator IDs, the null operator included.
	int VBOperator_GetNumOperators() const { return m_lspVBOperators.Len(); }
};

typedef TPtr<CXR_SurfaceContext> spCXR_SurfaceContext;

#endif
