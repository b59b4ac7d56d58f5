// Runs both brush-plane readers over the input: the text as the value of a
// "BRUSH_PLANE_" key and as a classic plane line, each into a box, which is then
// meshed. A refused plane must leave the solid as it was; an accepted key-form plane
// is written back and the written text read again.
//
// Input: the plane text.
#include "Solids/XWSolid.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"

#include <cstdlib>
#include <vector>

namespace
{
TPtr<CSolid> Box()
{
	TPtr<CSolid> spSolid = new CSolid;
	spSolid->CreateFromBox(CVec3Dfp64(-128, -128, -128), CVec3Dfp64(128, 128, 128));
	return spSolid;
}

// The solid meshed; a mesh the temporary tables cannot hold raises and is left as it was.
void Mesh(CSolid& _Solid)
{
	try
	{
		_Solid.UpdateMesh();
	}
	catch (CCException&)
	{
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	std::vector<char> lText(_pData, _pData + _Size);
	lText.push_back(0);
	CStr Text;
	Text.Capture(lText.data(), int(_Size));

	// The key form.
	{
		TPtr<CSolid> spSolid = Box();
		bool bAccepted = false;
		try
		{
			bAccepted = spSolid->ParsePlane("BRUSH_PLANE_0", Text);
		}
		catch (CCException&)
		{
		}
		if (spSolid->GetNumPlanes() != (bAccepted ? 7 : 6))
			abort();
		if (bAccepted)
		{
			const CStr Written = spSolid->GetPlaneKeyValue(6);
			TPtr<CSolid> spBack = new CSolid;
			if (spBack->ParsePlane("BRUSH_PLANE_0", Written) && spBack->GetNumPlanes() != 1)
				abort();
		}
		Mesh(*spSolid);
	}

	// The classic line.
	{
		TPtr<CSolid> spSolid = Box();
		const int iPlane = spSolid->AddPlane(Text);
		if (spSolid->GetNumPlanes() != ((iPlane < 0) ? 6 : 7))
			abort();
		if (iPlane >= 0)
			(void)spSolid->GetPlaneString(iPlane);
		Mesh(*spSolid);
	}
	return 0;
}
