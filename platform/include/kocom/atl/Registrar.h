// Runs registration scripts against HKEY_CLASSES_ROOT.
//
// Script syntax:
//   HKCR                                  root: HKCR or HKEY_CLASSES_ROOT
//   {
//     NoRemove CLSID                      kept on removal (with whatever else it holds)
//     {
//       ForceRemove '%CLSID%' = s 'Thing Class'    deleted with its subtree, then written anew
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'apartment'     named value: s 'text' or d 'number'
//         }
//       }
//     }
//     Delete OldKey                       deleted (with its subtree) on registration
//   }
// Key names are bare words or quoted with '...' ('' inside quotes is one quote). Keywords
// (NoRemove, ForceRemove, Delete, val, s, d, HKCR) are matched without regard to case. A default
// value is `= s 'text'` or `= d 'number'` (decimal or 0x hex, 32-bit unsigned). %NAME% is replaced
// in key names and values (%% is a literal %); names match without regard to case.
//
// The whole script is parsed, and every variable resolved, before the registry is touched: a
// malformed script (unbalanced braces, unknown token, unknown variable, bad number) returns
// DISP_E_EXCEPTION and changes nothing; LastError() then says what and where.
//
// Registration creates or opens keys in order and sets their values; a ForceRemove key first
// loses its whole subtree. Removal walks children before parents: named values are deleted,
// keys deleted with their subtree unless NoRemove (a key with a NoRemove descendant is deleted
// only when nothing is left in it); a missing key is no error. Registry failures are returned
// as HRESULT_FROM_WIN32 of the status; registration stops at the first, removal goes on and
// returns the first.
//
//   Registrar r;
//   r.AddReplacement(OLESTR("CLSID"), OLESTR("{...}"));
//   HRESULT hr = r.StringRegister(script);          // or StringUnregister
//   hr = r.ResourceRegister(module, 101);           // REGISTRY resource 101 of a module
#pragma once

#include <memory>
#include <string>

#include "kocom/types.h"

namespace kocom::atl {

class KOCOM_API Registrar {
 public:
  Registrar();
  ~Registrar();
  Registrar(const Registrar&) = delete;
  Registrar& operator=(const Registrar&) = delete;

  // Adds or replaces %name%. E_INVALIDARG for a null or empty name, E_POINTER for a null value.
  HRESULT AddReplacement(LPCOLESTR name, LPCOLESTR value);
  void ClearReplacements();

  HRESULT StringRegister(LPCOLESTR script);
  HRESULT StringUnregister(LPCOLESTR script);
  // The REGISTRY resource `id` of `module` (UTF-8, or UTF-16 with a byte order mark); the
  // HRESULT of the Win32 error when the resource cannot be found or loaded.
  HRESULT ResourceRegister(HMODULE module, UINT id);
  HRESULT ResourceUnregister(HMODULE module, UINT id);
  HRESULT ResourceRegisterSz(HMODULE module, LPCOLESTR name);
  HRESULT ResourceUnregisterSz(HMODULE module, LPCOLESTR name);

  // What went wrong in the last failed call (empty after success).
  const kocom::OleString& LastError() const noexcept;

 private:
  HRESULT Run(LPCOLESTR script, bool reg);
  HRESULT RunResource(HMODULE module, LPCOLESTR name, bool reg);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kocom::atl
