# cmake -DLIBRARY=<libZORVIK32.so> -P check_exports.cmake
execute_process(COMMAND nm -DC --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
foreach(name "CZVDATABASE::Open" "CZVDATABASE::Close" "CZVFACTORY::CZVFACTORY" "COBSERVABLE::Attach"
             "COBSERVER::COBSERVER" "CZVVRAC::Read" "CZVFILE::GetFileNum" "CZVINDEX::GetIndexNum"
             "CZVRECORD::CZVRECORD" "CSHAREOBJECT::Release" "typeinfo for FAILINFO" "typeinfo for CZVDATABASE"
             "vtable for CZVVRAC"
             "CZVLOCKRECORDMO::CZVLOCKRECORDMO" "CZVLOCKFILEEX::CZVLOCKFILEEX" "vtable for CZVLOCKVRACMO"
             "CZVRECORDAUX::IsEmpty" "CZVLOG::GetSite" "CZVLOGITERATOR::Next" "typeinfo for CITERATOR<CZVLOG>"
             "CZVCONNECTION::CreateCommand" "CZVTRANSACTION::Commit" "CZVPARAMETER::SetValue")
  string(FIND "${symbols}" "${name}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
foreach(hidden "IMPL" "ZorvikCore" "ZorvikDesc" "CZORVIKFACTORY" "LibraryEngine")
  string(FIND "${symbols}" "${hidden}" at)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${symbols}" ${at} 80 around)
    message(FATAL_ERROR "${hidden} is exported: ${around}")
  endif()
endforeach()
