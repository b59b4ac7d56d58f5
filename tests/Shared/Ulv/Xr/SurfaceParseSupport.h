// Surfaces parsed from script text written inline by a test, with a surface context
// registered while they are prepared.
#ifndef SURFACEPARSESUPPORT_H
#define SURFACEPARSESUPPORT_H

#include "MDA_KeyContainer.h"
#include "SurfaceContextScope.h"
#include "XRSurf.h"

#include <string>

// The surfaces of a script text, parsed as CXW_Surface::ParseScript parses a file.
// Parse errors propagate from the constructor.
class CParsedSurfaces
{
public:
	TList_Vector<spCXW_Surface> m_lspSurfaces;

	// Runs _f (which parses) with a surface context registered and returns what it
	// returns.
	template <class F>
	static auto InContext(F _f)
	{
		NTestSupport::CSurfaceContextScope Scope;
		return _f();
	}

	explicit CParsedSurfaces(const std::string& _Script)
	{
		TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
		spRoot->ReadFromMemory_r(_Script.data(), int(_Script.size()), true);
		m_lspSurfaces = InContext([&] { return CXW_Surface::ParseTree(spRoot); });
	}

	int Len() const { return m_lspSurfaces.Len(); }
	CXW_Surface* operator[](int _i) const { return m_lspSurfaces[_i]; }
};

#endif
