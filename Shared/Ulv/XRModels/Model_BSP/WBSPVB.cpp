// The vertex arrays of one BSP vertex buffer.
#include "WBSPVB.h"

namespace
{
// Arrays are sized or emptied from the component mask, so calling Create again on a used buffer
// leaves no array behind from the earlier mask. Create only sets lengths; it writes no vertex
// data.
template <class T>
void SizeArray(TThinArray<T>& _lArray, int _nV, bool _bPresent)
{
	if (_bPresent)
		_lArray.SetLen(_nV);
	else
		_lArray.Destroy();
}
} // namespace

void CBSP_VertexBuffer::Create(int _nV, int _Comp)
{
	SizeArray(m_lV, _nV, true);
	SizeArray(m_lN, _nV, (_Comp & BSP_VBCOMP_NORMAL) != 0);
	SizeArray(m_lTangU, _nV, (_Comp & BSP_VBCOMP_TANGENTS) != 0);
	SizeArray(m_lTangV, _nV, (_Comp & BSP_VBCOMP_TANGENTS) != 0);
	SizeArray(m_lTV1, _nV, (_Comp & BSP_VBCOMP_TV) != 0);
	SizeArray(m_lTV2, _nV, (_Comp & BSP_VBCOMP_LMTV) != 0);
	SizeArray(m_lCol, _nV, (_Comp & BSP_VBCOMP_COLOR) != 0);
}
